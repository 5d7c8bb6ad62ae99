#pragma once
// Watches the windows a program creates on a display, from the display's side,
// to learn the size its window has at the moment it is first mapped: what the
// user sees appear.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zl::e2e {

struct MapSize {
  int width = 0;
  int height = 0;
};

// What the watch saw of a program's first window.
struct FirstMap {
  enum Outcome {
    kMapped,     // size holds its size when it was mapped
    kTooLate,    // the watch met the window already mapped: it cannot judge
    kNotMapped,  // no window of the program was mapped in time
  };
  Outcome outcome = kNotMapped;
  MapSize size;
};

class MapWatch {
 public:
  // Starts watching the display before the program is started.
  explicit MapWatch(const std::string& display);
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The first window of process `pid` that is mapped, and its size then.
  FirstMap FirstMapOf(pid_t pid, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace zl::e2e
