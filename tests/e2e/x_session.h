#pragma once
// An X display of the test's own (Xvfb, optionally with openbox), programs run
// on it, and what the tests read back: windows, geometry and screen pixels.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zl::e2e {

struct Geometry {
  int x = 0;  // client area origin on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

class Screenshot {
 public:
  Screenshot(int width, int height, std::vector<std::uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  Rgb At(int x, int y) const;
  // Pixels in the rectangle whose three channels are all below `limit`.
  int CountDark(int left, int top, int width, int height, int limit) const;

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// The display's monitors: one 1024 x 768 Xvfb screen, or two 1024 x 768
// monitors side by side (2048 x 768 in all) on Xorg's dummy driver. Xvfb has
// a single RandR output, and GDK counts one monitor per output, whatever
// monitors a client sets on it.
enum class Monitors { kOne, kTwoSideBySide };

class XSession {
 public:
  // Starts Xvfb (or Xorg, for two monitors) on a free display number, and
  // openbox when asked.
  explicit XSession(bool window_manager, Monitors monitors = Monitors::kOne);
  // Why this machine cannot have a display with two monitors; empty when it can.
  static std::string TwoMonitorsUnavailable();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  // A path in this session's own scratch folder, removed with the session.
  std::string Scratch(const std::string& name) const { return home_ + "/" + name; }
  // Runs a shell command on this display; gives its standard output.
  std::string Shell(const std::string& command, int* status = nullptr) const;
  // Starts a program on this display, its standard output going to `output`.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) const;
  // The first visible window whose name matches, or empty after the time-out.
  std::string FindWindow(const std::string& name, std::chrono::milliseconds timeout) const;
  Geometry ClientGeometry(const std::string& window) const;
  Screenshot Capture() const;
  // Screenshots until `drawn` holds for one, which is given back; after the
  // time-out, the last one taken.
  template <typename Drawn>
  Screenshot CaptureWhen(Drawn drawn, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Screenshot shot = Capture();
      if (drawn(shot) || std::chrono::steady_clock::now() >= deadline) return shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Gives each monitor a work area of its own, as a desktop's panels would:
  // sets _GTK_WORKAREAS_D0 on the root and adds _GTK_WORKAREAS to the window
  // manager's _NET_SUPPORTED, which GDK asks before it reads them.
  void PublishWorkAreas(const std::vector<Geometry>& areas) const;
  // The peak resident memory of this session's Xvfb, in KB; -1 when unknown.
  long DisplayServerPeakKb() const;

 private:
  // Starts the display server on a free display number, or the pinned one.
  void StartServer(Monitors monitors);

  std::string display_;
  pid_t xvfb_ = -1;  // Xvfb, or Xorg
  pid_t openbox_ = -1;
  std::string home_;
};

// Asks `test` every 50 ms until it holds or the time-out passes.
template <typename Test>
bool Eventually(Test test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The text as one word for sh, in single quotes.
std::string Quote(const std::string& text);

// Waits for the process to end; the exit code, or none after the time-out.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout);
void Kill(pid_t pid);

// Reads the file until `needle` shows up in it, or the time-out passes.
bool WaitForText(const std::string& path, const std::string& needle, std::chrono::milliseconds timeout);
std::string ReadFile(const std::string& path);

}  // namespace zl::e2e
