/*
 * Runs a private X display for the end-to-end tests and gives them tools to drive and inspect it.
 * A session starts an X server, exports its display number through the environment, optionally
 * waits for openbox to manage the display, and kills both when it ends. Programs started later
 * inherit that environment, so the server must be up before Shell or Spawn is of use. Launched
 * processes lead process groups of their own, which is what lets Kill end them together with their
 * helpers. Windows, geometry and pixels are read by running command-line tools and parsing what
 * they print or write.
 */
#include "tests/e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// Forks and runs argv[0], searched for on the PATH. A negative output_fd sends standard output to
// /dev/null; keep_fd is the one descriptor above 2, within the range closed below, that the
// program inherits, or -1 for none.
pid_t Launch(const std::vector<std::string>& argv, int output_fd, int keep_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    // Makes the child's pid its group id as well, which Kill relies on when it signals -pid.
    setpgid(0, 0);
    if (output_fd >= 0) {
      dup2(output_fd, STDOUT_FILENO);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    if (output_fd < 0) dup2(null, STDOUT_FILENO);
    // Program messages stay visible in the test log.
    for (int fd = 3; fd < 256; ++fd) {
      // Runs after the dup2 calls, so the originals can go. An inherited pipe end would stay open
      // as long as the child lives and could hide an end of file from its reader.
      if (fd != keep_fd) close(fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process; WaitForExit then reports 127, as a shell does for an unknown command.
    _exit(127);
  }
  return pid;
}

// The display number ZL_TEST_DISPLAY pins (":5" or "5"), so that a developer
// can watch the tests on it (x11vnc, xwd); empty when it is not set.
std::string PinnedDisplayNumber() {
  const char* pinned = std::getenv("ZL_TEST_DISPLAY");
  std::string number = pinned ? pinned : "";
  // ":5" becomes "5". A lone ":" becomes empty and counts as not set, while "5.0" is refused below
  // because of its dot.
  if (!number.empty() && number.front() == ':') number.erase(0, 1);
  if (number.empty()) return {};
  if (number.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("ZL_TEST_DISPLAY must be a display number such as :5, not " + std::string(pinned));
  }
  return number;
}

// Xorg's dummy driver offers outputs DUMMY0 to DUMMY15, only the first
// connected; DUMMY1 is switched on beside it with xrandr.
constexpr char kDummyConfig[] = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 1.0 - 2000.0
  VertRefresh 1.0 - 200.0
  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 768
    Modes "1024x768"
  EndSubSection
EndSection
)";

constexpr char kXorg[] = "/usr/lib/xorg/Xorg";
constexpr char kDummyDriver[] = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

}  // namespace

// Makes one shell word of any text: a single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Pixels lie row by row, three bytes each: in a 1024 wide picture, x 2 and y 1 start at byte (1024
// + 2) * 3 = 3078. A point outside gives -1 for each colour, which no real pixel has.
Rgb Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
  return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
}

int Screenshot::CountDark(int left, int top, int width, int height, int limit) const {
  int count = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      Rgb pixel = At(x, y);
      // The test for red >= 0 leaves out points beyond the picture, whose -1 would otherwise count
      // as dark. All three colours must be below the limit.
      if (pixel.red >= 0 && pixel.red < limit && pixel.green < limit && pixel.blue < limit) ++count;
    }
  }
  return count;
}

// Gives the first reason found why two monitors cannot be had here, or an empty string when
// nothing stands in the way.
std::string XSession::TwoMonitorsUnavailable() {
  if (access(kXorg, X_OK) != 0) return "no Xorg (package xserver-xorg-core)";
  if (access(kDummyDriver, R_OK) != 0) return "no dummy video driver (package xserver-xorg-video-dummy)";
  if (std::system("command -v xrandr >/dev/null 2>&1") != 0) return "no xrandr (package x11-xserver-utils)";
  // Without a console of its own, Xorg starts for root only.
  if (geteuid() != 0) return "Xorg on the dummy driver needs root here";
  return {};
}

void XSession::StartServer(Monitors monitors) {
  // The server picks a free display number itself, unless one is pinned, and
  // writes it to the pipe. With many servers starting at once on a busy
  // machine, one now and then fails to compile its keymap and ends; it is
  // started again, a bounded number of times.
  const std::string pinned = PinnedDisplayNumber();
  std::string number;
  for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv;
    if (monitors == Monitors::kOne) {
      argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    } else {
      // Its own configuration, an empty configuration folder and its log, all
      // in the scratch folder; no virtual terminal of its own.
      // Its banner on the standard error stays out of the test's output.
      argv = {"sh",
              "-c",
              "exec \"$0\" \"$@\" 2>/dev/null",
              kXorg,
              "-displayfd",
              std::to_string(fds[1]),
              "-config",
              Scratch("xorg.conf"),
              "-configdir",
              Scratch("xorg.conf.d"),
              "-logfile",
              Scratch("xorg.log"),
              "-noreset",
              "-nolisten",
              "tcp",
              "-novtswitch",
              "-sharevts"};
    }
    // The display number goes right after the server's own name.
    const auto server = std::find(argv.begin(), argv.end(), monitors == Monitors::kOne ? "Xvfb" : kXorg);
    // For Xvfb this is the first argument. For Xorg the name found is the shell's $0, so the
    // number becomes the first of "$@" and still reaches Xorg, not sh.
    if (!pinned.empty()) argv.insert(server + 1, ":" + pinned);
    // The exec in the sh command replaces the shell with Xorg, so this pid is the server's own in
    // both cases.
    xvfb_ = Launch(argv, -1, fds[1]);
    // With the parent's copy of the write end closed, a server that dies ends the read below with
    // an end of file instead of leaving it waiting forever.
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Kill(xvfb_);
      xvfb_ = -1;
      std::fprintf(stderr, "the X server ended before it gave a display; starting it again\n");
    }
  }
  if (number.empty()) {
    throw std::runtime_error(pinned.empty()
                                 ? "the X server did not start"
                                 : "the X server did not start on ZL_TEST_DISPLAY :" + pinned + " (is it in use?)");
  }
  display_ = ":" + number;
  // Set in the test process itself, so that tools run by Shell, programs started by Spawn and a
  // toolkit opened in this process all find the display.
  setenv("DISPLAY", display_.c_str(), 1);
  if (monitors == Monitors::kTwoSideBySide) {
    Shell("xrandr --addmode DUMMY1 1024x768 && xrandr --output DUMMY1 --mode 1024x768 --right-of DUMMY0");
    const std::string listed = Shell("xrandr --listmonitors");
    if (listed.find("Monitors: 2") == std::string::npos) {
      // StartServer runs within the constructor, and a constructor that throws gets no destructor
      // call, so the server must be stopped here.
      Kill(xvfb_);
      throw std::runtime_error("the dummy driver's second output did not come on: " + listed);
    }
  }
}

XSession::XSession(bool window_manager, Monitors monitors) {
  // Settings stay in memory and away from the real home folder.
  char home[] = "/tmp/zl-e2e-home-XXXXXX";
  home_ = mkdtemp(home);
  if (monitors == Monitors::kTwoSideBySide) {
    std::ofstream(Scratch("xorg.conf")) << kDummyConfig;
    std::filesystem::create_directories(Scratch("xorg.conf.d"));
  }
  // Comes after the configuration files, which Xorg reads as it starts, and before openbox, which
  // needs the display.
  StartServer(monitors);
  setenv("HOME", home_.c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (window_manager) {
    openbox_ = Launch({"openbox", "--sm-disable"}, -1, -1);
    // A busy machine can take seconds to start it; a session whose tests expect
    // a window manager must not go on without one.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A window manager that follows the EWMH standard sets this root property to a window of its
    // own; xprop prints "window id" only once it is there.
    while (Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos) {
      // An openbox that ended before it managed the display is started again.
      int status = 0;
      // waitpid gives 0 while openbox still runs. Once it gives the pid, that process is reaped
      // and the number may be reused, so openbox_ is replaced at once.
      if (waitpid(openbox_, &status, WNOHANG) == openbox_) {
        std::fprintf(stderr, "openbox ended (status %d) before it managed the display; starting it again\n", status);
        openbox_ = Launch({"openbox", "--sm-disable"}, -1, -1);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Kill(openbox_);
        Kill(xvfb_);
        throw std::runtime_error("openbox did not start within 30 s");
      }
      std::this_thread::sleep_for(50ms);
    }
  }
}

XSession::~XSession() {
  Kill(openbox_);
  Kill(xvfb_);
  // Comes last because the two-monitor server keeps its log in this folder while it runs.
  Shell("rm -rf " + Quote(home_));
}

// Returns the command's standard output once it has ended; its standard error is not collected.
// The status is the exit code, or -1 when the shell did not exit normally; it is left untouched
// when popen fails.
std::string XSession::Shell(const std::string& command, int* status) const {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

// Empties or creates the output file first. The caller must reap the returned pid, through Kill,
// WaitForExit or a StartedProcess.
pid_t XSession::Spawn(const std::vector<std::string>& argv, const std::string& output) const {
  int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = Launch(argv, fd, -1);
  close(fd);
  return pid;
}

// Gives the id of the first visible match, or an empty string after the time-out. It searches at
// least once, even with a time-out of zero.
std::string XSession::FindWindow(const std::string& name, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    std::string found = Shell("xdotool search --onlyvisible --name " + Quote(name) + " 2>/dev/null | head -1");
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    if (!found.empty()) return found;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

Geometry XSession::ClientGeometry(const std::string& window) const {
  std::istringstream lines(Shell("xwininfo -id " + window));
  Geometry geometry;
  std::string line;
  // Reads the number after a label: "Width: 640" stores 640, as atoi skips the blanks. A line
  // without the label leaves the field alone.
  auto value = [&line](const char* label, int* into) {
    auto at = line.find(label);
    if (at != std::string::npos) *into = std::atoi(line.c_str() + at + std::char_traits<char>::length(label));
  };
  while (std::getline(lines, line)) {
    value("Absolute upper-left X:", &geometry.x);
    value("Absolute upper-left Y:", &geometry.y);
    value("Width:", &geometry.width);
    value("Height:", &geometry.height);
  }
  return geometry;
}

Screenshot XSession::Capture() const {
  std::string path = home_ + "/screen.ppm";
  Shell("import -window root -depth 8 ppm:" + Quote(path));
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  file >> magic >> width >> height >> depth;
  // Skips the single whitespace byte that ends a PPM header; without this every colour would be
  // shifted by one byte.
  file.get();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  // A short read sets the stream's fail state, so a truncated picture is refused along with a
  // missing one.
  if (magic != "P6" || depth != 255 || !file) throw std::runtime_error("no screenshot");
  return Screenshot(width, height, std::move(pixels));
}

void XSession::PublishWorkAreas(const std::vector<Geometry>& areas) const {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) throw std::runtime_error("cannot open display " + display_);
  const Window root = DefaultRootWindow(x);
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so int values
  // would be misread. Each area adds four entries: two areas make eight.
  std::vector<long> values;
  for (const Geometry& area : areas) values.insert(values.end(), {area.x, area.y, area.width, area.height});
  XChangeProperty(x, root, XInternAtom(x, "_GTK_WORKAREAS_D0", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
  Atom supported = XInternAtom(x, "_GTK_WORKAREAS", False);
  // Appended, so that the hints the window manager has already listed stay in place.
  XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char*>(&supported), 1);
  XSync(x, False);
  XCloseDisplay(x);
}

// Polls every 10 ms and reaps the process when it ends; one killed by SIGKILL gives 128 + 9 = 137.
// After the time-out it is left running, and stopping it is up to the caller.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void Kill(pid_t pid) {
  // Needed before the sign is turned: 0 would signal the test's own group, and -1 would become
  // process 1.
  if (pid <= 0) return;
  kill(-pid, SIGKILL);  // its own process group: helpers it started go too
  waitpid(pid, nullptr, 0);
}

// Reads the whole file anew at each try, so text written in several pieces is still found. A file
// that does not exist yet reads as empty and is simply tried again.
bool WaitForText(const std::string& path, const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (ReadFile(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The server's peak resident memory from /proc: in "VmHWM:   51200 kB" the number starts after the
// six characters of the label, and stol skips blanks and stops at the unit. Gives -1 when there is
// no such line, as when the process is gone.
long XSession::DisplayServerPeakKb() const {
  std::ifstream status("/proc/" + std::to_string(xvfb_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace zl::e2e
