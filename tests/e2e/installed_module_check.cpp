// The installed program, started from where it was installed, opens the browser
// module installed with it. On an Xvfb display of its own and against a
// catalogue served on the program's built-in address, the second entry is
// chosen and "打开下载" clicked, which opens the module; the module the program
// then has mapped must be the installed one, not the build's.
//
// Usage: installed_module_check PROGRAM MODULE
// Exit code: 0 when PROGRAM mapped MODULE, 77 when the program was built for a
// catalogue elsewhere (nothing to serve it here), 1 otherwise.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(prefix) != std::string::npos) ++count;
  }
  return count;
}

// The file of the browser module that process `pid` has mapped; empty when none.
std::string MappedModule(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.ends_with("/libzl_gtk_browser.so")) return line.substr(path);
  }
  return {};
}

int Check(const std::string& program, const std::string& module) {
  const std::string url = ZL_E2E_CATALOGUE_URL;
  std::smatch address;
  if (!std::regex_match(url, address, std::regex(R"(http://127\.0\.0\.1:(\d+)((/.*)/[^/]+))"))) {
    std::printf("SKIP: the program was built for a catalogue elsewhere: %s\n", url.c_str());
    return 77;
  }
  const std::string port = address[1], file = address[2], folder = address[3];

  XSession x(true);
  // Two entries, so that the second can be chosen, which enables the button.
  // Neither picture nor download exists: only the module's opening counts.
  const std::string root = x.Scratch("site");
  std::filesystem::create_directories(root + folder);
  const std::string base = "http://127.0.0.1:" + port + folder + "/";
  std::ofstream(root + file) << R"({"data":{"group":[)"
                             << R"({"name":"甲","url":")" << base << R"(none.zip","img":")" << base
                             << R"(none.png","desc":""},)"
                             << R"({"name":"乙","url":")" << base << R"(none.zip","img":")" << base
                             << R"(none.png","desc":""}]}})";

  const std::string log = x.Scratch("server.txt");
  const StartedProcess server(x.Spawn(
      {"sh", "-c", "exec python3 -u -m http.server " + port + " --bind 127.0.0.1 --directory '" + root + "' 2>&1"},
      log));
  if (!Eventually([&] { return ReadFile(log).find("Serving HTTP") != std::string::npos; }, 15s)) {
    std::printf("FAIL: cannot serve the catalogue on 127.0.0.1:%s: %s\n", port.c_str(), ReadFile(log).c_str());
    return 1;
  }

  const std::string output = x.Scratch("program.txt");
  const StartedProcess running(x.Spawn({"sh", "-c", "exec '" + program + "' 2>&1"}, output));
  const std::string window = x.FindWindow(kCaption, 10s);
  if (window.empty()) {
    std::printf("FAIL: the installed program showed no window: %s\n", ReadFile(output).c_str());
    return 1;
  }
  const Geometry client = x.ClientGeometry(window);
  auto click = [&](int left, int top, int button) {
    x.Shell("xdotool mousemove " + std::to_string(client.x + left) + " " + std::to_string(client.y + top) + " click " +
            std::to_string(button));
  };
  // The list is filled once the first entry's picture is asked for; a wheel turn
  // on it chooses the second entry, whose picture is asked for in turn.
  const bool listed = Eventually([&] { return CountLines(ReadFile(log), "GET " + folder + "/none.png") >= 1; }, 10s);
  click(kListX, kListY, 5);
  const bool chosen = Eventually([&] { return CountLines(ReadFile(log), "GET " + folder + "/none.png") >= 2; }, 5s);
  if (!listed || !chosen) {
    std::printf("FAIL: the catalogue was %s; server log:\n%s\n", listed ? "listed but no entry chosen" : "not listed",
                ReadFile(log).c_str());
    return 1;
  }
  click(kButtonX, kButtonY, 1);

  std::string mapped;
  Eventually([&] { return !(mapped = MappedModule(running.pid())).empty(); }, 15s);
  const std::string expected = std::filesystem::canonical(module).string();
  if (mapped != expected) {
    std::printf("FAIL: the installed program %s the browser module%s%s, not %s; its output:\n%s\n",
                mapped.empty() ? "never opened" : "opened", mapped.empty() ? "" : " ", mapped.c_str(), expected.c_str(),
                ReadFile(output).c_str());
    return 1;
  }
  std::printf("the installed program opened %s\n", mapped.c_str());
  return 0;
}

}  // namespace
}  // namespace zl::e2e

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM MODULE\n", argv[0]);
    return 2;
  }
  return zl::e2e::Check(argv[1], argv[2]);
}
