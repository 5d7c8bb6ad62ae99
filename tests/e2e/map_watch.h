#pragma once
// Watches the windows a program creates on a display, from the display's side,
// to learn the size its window has at the moment it is first mapped: what the
// user sees appear.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace zl::e2e {

struct MapSize {
  int width = 0;
  int height = 0;
};

class MapWatch {
 public:
  // Starts watching the display before the program is started.
  explicit MapWatch(const std::string& display);
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The size of the first window of process `pid` that is mapped, when it is
  // mapped. Empty after the time-out, or when the watch started on a window
  // too late to see it unmapped (the caller cannot judge then).
  std::optional<MapSize> FirstMapOf(pid_t pid, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace zl::e2e
