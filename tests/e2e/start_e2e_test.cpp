// Every start shows its window, styled, within seconds: the real program started
// again and again as users start it (no proxy, squid given by the environment,
// GNOME's proxy settings on the keyfile backend, a catalogue server slow to
// answer), on a display of its own with openbox, in a network namespace of the
// test's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/map_watch.h"
#include "tests/e2e/proxy_rig.h"
#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kPicturePort = 8937;
// From exec to the main window mapped, on any start.
constexpr auto kMapBound = 5s;

enum class Setting { kNoProxy, kEnvironmentProxy, kGnomeSettings, kSlowCatalogue };

const char* NameOf(Setting setting) {
  switch (setting) {
    case Setting::kNoProxy:
      return "no proxy";
    case Setting::kEnvironmentProxy:
      return "http_proxy";
    case Setting::kGnomeSettings:
      return "GNOME's settings";
    case Setting::kSlowCatalogue:
      return "a catalogue answered after 2 s";
  }
  return "";
}

bool IsGreen(Rgb p) { return p.red < 40 && p.green > 150 && p.blue < 40; }

// The download button's pixels (disabled on the first entry, as at start), and
// how many of them its caption's grey darkens.
struct ButtonPixels {
  std::vector<int> rgb;
  int dark = 0;
  bool operator==(const ButtonPixels&) const = default;
};

ButtonPixels ButtonOf(const Screenshot& shot, const Geometry& client) {
  ButtonPixels pixels;
  for (int y = client.y + kButtonTop; y < client.y + kButtonTop + kButtonHeight; ++y) {
    for (int x = client.x + kButtonLeft; x < client.x + kButtonLeft + kButtonWidth; ++x) {
      const Rgb p = shot.At(x, y);
      pixels.rgb.insert(pixels.rgb.end(), {p.red, p.green, p.blue});
    }
  }
  pixels.dark = shot.CountDark(client.x + kButtonLeft, client.y + kButtonTop, kButtonWidth, kButtonHeight, 200);
  return pixels;
}

class StartE2e : public ::testing::Test {
 protected:
  StartE2e() : x_(true) {}

  void SetUp() override {
    if (getenv(kOwnNetwork) == nullptr) GTEST_SKIP() << "needs a network namespace of its own";
    std::optional<BuiltIn> address = BuiltInAddress();
    if (!address) GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << ZL_E2E_CATALOGUE_URL;
    address_ = *address;
    ASSERT_NO_FATAL_FAILURE(StartSquid(x_, true, squid_));
    ASSERT_NO_FATAL_FAILURE(ServeCatalogue());
    gnome_ = WriteGnomeProxySettings(x_, x_.Scratch("config"), true);
    ASSERT_FALSE(gnome_.empty());
    x_.Shell("xdotool mousemove 1000 10");  // off every window
  }

  // The catalogue on the built-in address, answered after 2 s while the flag
  // file exists; its pictures on a port of their own.
  void ServeCatalogue() {
    const std::string site = x_.Scratch("site");
    std::filesystem::create_directories(site + address_.folder);
    int status = -1;
    x_.Shell("convert -size 200x150 xc:'#00c000' " + Quote(site + "/first.png"), &status);
    ASSERT_EQ(status, 0) << "convert could not make the picture";
    const std::string server =
        "import http.server, os, sys, time\n"
        "class Handler(http.server.SimpleHTTPRequestHandler):\n"
        "    def do_GET(self):\n"
        "        if self.path.endswith('.txt') and os.path.exists(sys.argv[2]):\n"
        "            time.sleep(2)\n"
        "        super().do_GET()\n"
        "    def log_message(self, *args):\n"
        "        pass\n"
        "http.server.ThreadingHTTPServer.allow_reuse_address = True\n"
        "http.server.ThreadingHTTPServer.handle_error = lambda *args: None  # a start killed mid-answer\n"
        "server = http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[3])),\n"
        "    lambda *a: Handler(*a, directory=sys.argv[1]))\n"
        "print('serving', flush=True)\n"
        "server.serve_forever()\n";
    for (const std::string& port : {address_.port, std::to_string(kPicturePort)}) {
      const std::string log = x_.Scratch("server-" + port + ".txt");
      servers_.emplace_back(x_.Spawn({"python3", "-u", "-c", server, site, SlowFlag(), port}, log));
      ASSERT_TRUE(WaitForText(log, "serving", 30s)) << ReadFile(log);
    }
  }
  std::string SlowFlag() const { return x_.Scratch("slow-catalogue"); }

  // Two entries with a green picture, on the host only squid knows when the
  // setting has a proxy, else on loopback.
  void WriteCatalogue(Setting setting) const {
    const bool proxied = setting == Setting::kEnvironmentProxy || setting == Setting::kGnomeSettings;
    const std::string img = "http://" + std::string(proxied ? kProxyOnlyHost : "127.0.0.1") + ":" +
                            std::to_string(kPicturePort) + "/first.png";
    std::ofstream(x_.Scratch("site") + address_.file)
        << R"({"data":{"group":[{"name":"甲乙","url":"","img":")" << img
        << R"(","desc":""},{"name":"丙丁","url":"","img":")" << img << R"(","desc":""}]}})";
  }

  std::vector<std::string> EnvironmentFor(Setting setting) const {
    std::vector<std::string> environment = {"-u", "http_proxy", "-u", "https_proxy",
                                            "-u", "no_proxy",   "-u", "XDG_CURRENT_DESKTOP"};
    switch (setting) {
      case Setting::kEnvironmentProxy:
        environment.insert(environment.end(), {"http_proxy=" + SquidAddress(true), "no_proxy=127.0.0.1"});
        break;
      case Setting::kGnomeSettings:
        environment.insert(environment.end(), gnome_.begin(), gnome_.end());
        break;
      case Setting::kNoProxy:
      case Setting::kSlowCatalogue:
        break;
    }
    return environment;
  }

  XSession x_;
  BuiltIn address_;
  std::vector<std::string> gnome_;
  StartedProcess squid_;
  std::vector<StartedProcess> servers_;
};

// A quarter of the starts in each setting, taken in turn. Each start must map
// its main window within 5 s of exec, with the controls' style sheets taken
// (no refusal on standard error) and the button drawn as on every other start.
TEST_F(StartE2e, EveryStartMapsItsStyledWindowWithinSeconds) {
  constexpr int kStarts = 200;
  constexpr Setting kSettings[] = {Setting::kNoProxy, Setting::kEnvironmentProxy, Setting::kGnomeSettings,
                                   Setting::kSlowCatalogue};
  std::optional<ButtonPixels> reference;
  std::vector<std::string> failures;
  std::chrono::milliseconds slowest{0};
  for (int start = 0; start < kStarts; ++start) {
    const Setting setting = kSettings[start % 4];
    if (setting == Setting::kSlowCatalogue) {
      std::ofstream(SlowFlag()) << "";
    } else {
      std::filesystem::remove(SlowFlag());
    }
    WriteCatalogue(setting);
    const std::string output = x_.Scratch("program.txt");
    std::string command = "exec env";
    for (const std::string& word : EnvironmentFor(setting)) command += " " + Quote(word);
    command += " " + Quote(ZL_E2E_MAIN_PROGRAM) + " 2>&1";
    const std::string what = "start " + std::to_string(start + 1) + " (" + NameOf(setting) + ")";

    MapWatch watch(x_.display());
    const auto exec = std::chrono::steady_clock::now();
    StartedProcess program(x_.Spawn({"sh", "-c", command}, output));
    const FirstMap first = watch.FirstMapOf(program.pid(), kMapBound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - exec);
    if (first.outcome == FirstMap::kNotMapped) {
      failures.push_back(what + ": no window mapped within 5 s" + NoWindowReport(x_, program) + "\nits output:\n" +
                         ReadFile(output));
      continue;
    }
    slowest = std::max(slowest, took);
    if (took > kMapBound) failures.push_back(what + ": mapped " + std::to_string(took.count()) + " ms after exec");

    const std::string window = x_.FindWindow(std::string("^") + kCaption + "$", 5s);
    if (window.empty()) {
      failures.push_back(what + ": the mapped window never took its caption");
      continue;
    }
    const Geometry client = x_.ClientGeometry(window);
    // The first start's button, once its picture shows and the theme's
    // transitions have settled (the same pixels on ten screenshots in a row), is
    // what every other start's must match.
    std::optional<ButtonPixels> seen;
    bool shown = false;
    int same = 0;
    x_.CaptureWhen(
        [&](const Screenshot& shot) {
          ButtonPixels now = ButtonOf(shot, client);
          same = seen && now == *seen ? same + 1 : 0;
          seen = std::move(now);
          shown = shown || IsGreen(shot.At(client.x + kCentreX, client.y + kCentreY));
          return reference ? *seen == *reference : shown && same >= 10;
        },
        10s);
    const std::string said = ReadFile(output);
    if (said.find("style sheet") != std::string::npos) {
      failures.push_back(what + ": a style sheet was refused:\n" + said);
      continue;
    }
    if (!reference) {
      // A caption darkens well over a hundred of the button's pixels.
      if (!shown || seen->dark < 150) {
        failures.push_back(what + ": the first start never showed its picture (" + std::to_string(seen->dark) +
                           " dark pixels on the button):\n" + said);
        break;
      }
      reference = seen;
    } else if (!(*seen == *reference)) {
      failures.push_back(what + ": the button is drawn unlike the first start's (" + std::to_string(seen->dark) +
                         " dark pixels against " + std::to_string(reference->dark) + ")\n" + said);
    }
    std::printf("%s: mapped %lld ms after exec\n", what.c_str(), static_cast<long long>(took.count()));
    std::fflush(stdout);
  }
  std::ostringstream all;
  for (const std::string& failure : failures) all << failure << "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kStarts << " starts went wrong:\n" << all.str();
  std::printf("slowest exec to window mapped: %lld ms over %d starts\n", static_cast<long long>(slowest.count()),
              kStarts);
}

// A session bus whose accessibility bus never comes (its launcher hangs, as a
// stuck or starved at-spi-bus-launcher does): GTK's bridge would hold the window
// for D-Bus's 25 s. The window still maps within the bound, the program says why
// screen readers are not served, and the accessible tree of a working bus is
// read back in the AT-SPI test.
TEST_F(StartE2e, AnAccessibilityBusThatNeverAnswersHoldsNoWindow) {
  const std::string dir = x_.Scratch("session-bus");
  std::filesystem::create_directories(dir + "/services");
  std::ofstream(dir + "/services/org.a11y.Bus.service") << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/bin/sleep 600\n";
  std::ofstream(dir + "/session.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << dir << "</listen><servicedir>" << dir
      << "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
         "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
  const std::string bus_log = x_.Scratch("session-bus.txt");
  StartedProcess bus(
      x_.Spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + dir + "/session.conf"}, bus_log));
  ASSERT_TRUE(WaitForText(bus_log, "unix:", 30s)) << ReadFile(bus_log);
  std::string address = ReadFile(bus_log);
  address.erase(address.find_last_not_of("\n") + 1);

  WriteCatalogue(Setting::kNoProxy);
  const std::string output = x_.Scratch("program.txt");
  MapWatch watch(x_.display());
  const auto exec = std::chrono::steady_clock::now();
  StartedProcess program(x_.Spawn({"sh", "-c",
                                   "exec env -u AT_SPI_BUS_ADDRESS -u NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS=" +
                                       Quote(address) + " " + Quote(ZL_E2E_MAIN_PROGRAM) + " 2>&1"},
                                  output));
  const FirstMap first = watch.FirstMapOf(program.pid(), 20s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - exec);
  ASSERT_NE(first.outcome, FirstMap::kNotMapped) << "no window within 20 s" << NoWindowReport(x_, program);
  EXPECT_LT(took, kMapBound) << "mapped " << took.count() << " ms after exec\n" << ReadFile(output);
  EXPECT_TRUE(WaitForText(output, "the accessibility bus did not answer within 3 s", 5s)) << ReadFile(output);
}

}  // namespace
}  // namespace zl::e2e

int main(int argc, char** argv) { return zl::e2e::RunInOwnNetwork(argc, argv); }
