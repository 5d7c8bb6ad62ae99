// Where users are: behind squid (given by the environment or by GNOME's
// settings, with and without a login), offline at start, and with a picture
// that never comes. The real program on a display of its own with openbox; the
// servers and the program in a network namespace of the test's own, where the
// pictures' host name is known to squid alone.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kOwnNetwork[] = "ZL_E2E_OWN_NETWORK";

// Only squid's hosts file knows this name.
constexpr char kProxyOnlyHost[] = "pictures.zhulan.test";
constexpr int kPicturePort = 8937;
constexpr int kSilentPort = 8938;  // accepts and never answers
constexpr int kSquidPort = 3128;
constexpr char kSquidUser[] = "zl";
constexpr char kSquidPassword[] = "p@ss w";  // "p%40ss%20w" in an address

bool IsGreen(Rgb p) { return p.red < 40 && p.green > 150 && p.blue < 40; }
bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct BuiltIn {
  std::string port;
  std::string folder;  // "/photo"
  std::string file;    // "/photo/down.txt"
};

std::optional<BuiltIn> BuiltInAddress() {
  const std::string url = ZL_E2E_CATALOGUE_URL;
  std::smatch parts;
  if (!std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)((/.*)/[^/]+))"))) return std::nullopt;
  return BuiltIn{parts[1], parts[3], parts[2]};
}

class ProxyE2e : public ::testing::Test {
 protected:
  ProxyE2e() : x_(true) {}

  void SetUp() override {
    if (getenv(kOwnNetwork) == nullptr) GTEST_SKIP() << "needs a network namespace of its own";
    std::optional<BuiltIn> address = BuiltInAddress();
    if (!address) GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << ZL_E2E_CATALOGUE_URL;
    address_ = *address;
    // squid runs as its own user and writes its logs here.
    x_.Shell("chmod 755 " + Quote(x_.Scratch("")));
  }

  // The catalogue (two entries: a green picture at `first_img`, a magenta one
  // or one that never comes at `second_img`) on the built-in address, and the
  // pictures on their own port.
  void ServeCatalogue(const std::string& first_img, const std::string& second_img) {
    const std::string site = x_.Scratch("site");
    const std::string pictures = x_.Scratch("pictures");
    std::filesystem::create_directories(site + address_.folder);
    std::filesystem::create_directories(pictures);
    std::ofstream(site + address_.file) << R"({"data":{"group":[{"name":"甲乙","url":"","img":")" << first_img
                                        << R"(","desc":""},{"name":"丙丁戊己庚辛","url":"","img":")" << second_img
                                        << R"(","desc":""}]}})";
    int status = -1;
    x_.Shell("convert -size 200x150 xc:'#00c000' " + pictures + "/first.png && convert -size 200x150 xc:'#ff00ff' " +
                 pictures + "/second.png",
             &status);
    ASSERT_EQ(status, 0) << "convert could not make the pictures";
    ASSERT_NO_FATAL_FAILURE(StartHttpServer(picture_server_, pictures, kPicturePort, "pictures.txt"));
  }

  void StartCatalogueServer() {
    ASSERT_NO_FATAL_FAILURE(
        StartHttpServer(catalogue_server_, x_.Scratch("site"), std::stoi(address_.port), "catalogue-server.txt"));
  }

  void StartHttpServer(StartedProcess& server, const std::string& root, int port, const std::string& log_name) {
    const std::string log = x_.Scratch(log_name);
    server = StartedProcess(x_.Spawn({"sh", "-c",
                                      "exec python3 -u -m http.server " + std::to_string(port) +
                                          " --bind 127.0.0.1 --directory " + Quote(root) + " 2>&1"},
                                     log));
    ASSERT_TRUE(WaitForText(log, "Serving HTTP", 30s)) << ReadFile(log);
  }

  // A server that takes connections and never says a word.
  void StartSilentServer() {
    const std::string log = x_.Scratch("silent.txt");
    silent_server_ = StartedProcess(x_.Spawn({"python3", "-u", "-c",
                                              "import socket\n"
                                              "s = socket.socket()\n"
                                              "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                              "s.bind(('127.0.0.1', " +
                                                  std::to_string(kSilentPort) +
                                                  "))\n"
                                                  "s.listen(16)\n"
                                                  "print('listening', flush=True)\n"
                                                  "held = []\n"
                                                  "while len(held) < 64:\n"
                                                  "    held.append(s.accept())\n"
                                                  "    print('accepted', flush=True)\n"},
                                             log));
    ASSERT_TRUE(WaitForText(log, "listening", 30s)) << ReadFile(log);
  }

  // squid on 127.0.0.1, with a login when `login`, its access log in the scratch folder.
  void StartSquid(bool login) {
    const std::string dir = x_.Scratch("squid");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/hosts") << "127.0.0.1 " << kProxyOnlyHost << "\n";
    int status = -1;
    x_.Shell("printf '%s:%s\\n' " + std::string(kSquidUser) + " \"$(openssl passwd -apr1 " + Quote(kSquidPassword) +
                 ")\" > " + Quote(dir + "/passwd"),
             &status);
    ASSERT_EQ(status, 0);
    std::ofstream config(dir + "/squid.conf");
    config << "http_port 127.0.0.1:" << kSquidPort << "\n"
           << "pid_filename none\n"
           << "access_log stdio:" << dir << "/access.log\n"
           << "cache_log " << dir << "/cache.log\n"
           << "cache_store_log none\n"
           << "cache deny all\n"
           << "cache_mem 8 MB\n"
           << "hosts_file " << dir << "/hosts\n"
           << "coredump_dir none\n"
           << "netdb_filename none\n"
           << "shutdown_lifetime 0 seconds\n";
    if (login) {
      config << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir << "/passwd\n"
             << "auth_param basic children 2\n"
             << "acl users proxy_auth REQUIRED\n"
             << "http_access allow users\n";
    } else {
      config << "http_access allow all\n";
    }
    config << "http_access deny all\n";
    config.close();
    x_.Shell("chmod -R a+rwX " + Quote(dir));
    squid_ = StartedProcess(
        x_.Spawn({"sh", "-c", "exec squid -N -f " + Quote(dir + "/squid.conf") + " 2>&1"}, x_.Scratch("squid.txt")));
    ASSERT_TRUE(WaitForText(dir + "/cache.log", "Accepting HTTP Socket connections", 30s))
        << ReadFile(dir + "/cache.log") << ReadFile(x_.Scratch("squid.txt"));
  }
  std::string SquidLog() const { return ReadFile(x_.Scratch("squid/access.log")); }

  std::string SquidAddress(bool with_login) const {
    return std::string("http://") + (with_login ? std::string(kSquidUser) + ":p%40ss%20w@" : "") +
           "127.0.0.1:" + std::to_string(kSquidPort);
  }

  // Starts the program with these environment settings, its standard error
  // going to program.txt, and waits for its main window.
  void StartProgram(const std::vector<std::string>& environment) {
    std::string command = "exec env";
    for (const std::string& setting : environment) command += " " + Quote(setting);
    command += " " + Quote(ZL_E2E_MAIN_PROGRAM) + " 2>&1";
    program_ = StartedProcess(x_.Spawn({"sh", "-c", command}, x_.Scratch("program.txt")));
    main_ = x_.FindWindow(kCaption, 15s);
    ASSERT_FALSE(main_.empty()) << "no main window; " << ProgramOutput() << NoWindowReport();
    ASSERT_TRUE(Eventually(
        [&] {
          client_ = x_.ClientGeometry(main_);
          return client_.width == 424 && client_.height == 349;
        },
        5s));
    x_.Shell("xdotool mousemove 1000 10");  // off the window
  }
  std::string ProgramOutput() const { return ReadFile(x_.Scratch("program.txt")); }
  // Whether a program that showed no window had ended, and if not, where its
  // threads were; and the windows the display held.
  std::string NoWindowReport() {
    const pid_t pid = program_.pid();
    std::string report;
    if (const std::optional<int> code = program_.Wait(0ms)) {
      report = "\nthe program had ended with " + std::to_string(*code);
    } else {
      report = "\nthe program was still running; its threads:\n" +
               x_.Shell("command -v gdb >/dev/null && gdb -p " + std::to_string(pid) +
                        " -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread|#)'");
    }
    return report + "\nthe display's windows:\n" + x_.Shell("xwininfo -root -tree 2>&1 | grep -v 'has no name'");
  }

  // GNOME's proxy settings for squid (with its login when `login`), as the
  // settings panel writes them, 127.0.0.1 direct; the environment to start a
  // program with them and no proxy variables.
  std::vector<std::string> GnomeProxy(bool login) {
    const std::string config = x_.Scratch("config");
    const std::vector<std::string> desktop = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                              "XDG_CONFIG_HOME=" + config};
    std::string settings = "env";
    for (const std::string& setting : desktop) settings += " " + Quote(setting);
    std::string commands =
        "gsettings set org.gnome.system.proxy mode manual && "
        "gsettings set org.gnome.system.proxy ignore-hosts \"['127.0.0.1']\" && "
        "gsettings set org.gnome.system.proxy.http host 127.0.0.1 && "
        "gsettings set org.gnome.system.proxy.http port " +
        std::to_string(kSquidPort);
    if (login) {
      commands +=
          " && gsettings set org.gnome.system.proxy.http use-authentication true && "
          "gsettings set org.gnome.system.proxy.http authentication-user " +
          std::string(kSquidUser) + " && gsettings set org.gnome.system.proxy.http authentication-password " +
          Quote(kSquidPassword);
    }
    int status = -1;
    x_.Shell(settings + " sh -c " + Quote(commands), &status);
    EXPECT_EQ(status, 0) << ReadFile(config + "/glib-2.0/settings/keyfile");
    // env takes -u before the settings.
    std::vector<std::string> environment = {"-u", "http_proxy", "-u", "https_proxy", "-u", "no_proxy"};
    environment.insert(environment.end(), desktop.begin(), desktop.end());
    return environment;
  }

  // The download test server on its ephemeral port, serving `served` as product.zip.
  int StartDownloadServer(const std::string& served) {
    std::ofstream(x_.Scratch("served.bin"), std::ios::binary) << served;
    std::filesystem::create_directories(x_.Scratch("saved"));
    download_server_ = StartedProcess(x_.Spawn(
        {"python3", ZL_E2E_DOWNLOAD_SERVER, x_.Scratch("served.bin"), "product.zip", x_.Scratch("requests.txt"), "90"},
        x_.Scratch("ports.txt")));
    if (!WaitForText(x_.Scratch("ports.txt"), "\n", 30s)) return 0;
    int port = 0;
    std::istringstream(ReadFile(x_.Scratch("ports.txt"))) >> port;
    return port;
  }

  // Starts the demo program with one download address per click and clicks once.
  void StartDemo(const std::string& environment, const std::string& urls) {
    const std::string command =
        "exec env " + environment + " " + Quote(ZL_E2E_DEMO_PROGRAM) + " --download-url " + Quote(urls) + " 2>&1";
    program_ = StartedProcess(x_.Spawn({"sh", "-c", command}, x_.Scratch("program.txt")));
    main_ = x_.FindWindow(std::string("^") + kCaption + "$", 15s);
    ASSERT_FALSE(main_.empty()) << ProgramOutput();
    ClickDownload();
  }
  void ClickDownload() {
    const Geometry client = x_.ClientGeometry(main_);
    x_.Shell("xdotool mousemove " + std::to_string(client.x + 369) + " " + std::to_string(client.y + 21) + " click 1");
  }

  // The middle and the four corners of the picture box.
  bool PictureIs(bool (*shows)(Rgb)) const {
    const Screenshot screen = x_.Capture();
    for (auto [x, y] : {std::pair{212, 189}, {10, 39}, {413, 39}, {10, 338}, {413, 338}}) {
      if (!shows(screen.At(client_.x + x, client_.y + y))) return false;
    }
    return true;
  }
  bool PictureBoxEmpty() const {
    return PictureIs([](Rgb p) { return !IsGreen(p) && !IsMagenta(p); });
  }

  std::string ImgOnProxyOnlyHost(const std::string& file) const {
    return "http://" + std::string(kProxyOnlyHost) + ":" + std::to_string(kPicturePort) + "/" + file;
  }
  static std::string ImgOnLoopback(int port, const std::string& file) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + file;
  }

  XSession x_;
  BuiltIn address_;
  StartedProcess squid_, catalogue_server_, picture_server_, silent_server_, download_server_, program_;
  std::string main_;
  Geometry client_;
};

// The catalogue is direct (no_proxy), its pictures reachable only through squid.
TEST_F(ProxyE2e, TheEnvironmentsProxyBringsWhatOnlyItCanReach) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(false));
  ASSERT_NO_FATAL_FAILURE(ServeCatalogue(ImgOnProxyOnlyHost("first.png"), ImgOnProxyOnlyHost("second.png")));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  ASSERT_NO_FATAL_FAILURE(StartProgram({"http_proxy=" + SquidAddress(false), "no_proxy=127.0.0.1"}));
  EXPECT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << "the first picture never showed; squid saw:\n"
                                                                   << SquidLog() << "program:\n"
                                                                   << ProgramOutput();
  const std::string log = SquidLog();
  EXPECT_NE(log.find("TCP_MISS/200"), std::string::npos) << log;
  EXPECT_NE(log.find(ImgOnProxyOnlyHost("first.png")), std::string::npos) << log;
  EXPECT_EQ(log.find(address_.file), std::string::npos) << "the catalogue went through the proxy:\n" << log;
}

TEST_F(ProxyE2e, CredentialsInTheProxyAddressAreUsed) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(true));
  ASSERT_NO_FATAL_FAILURE(ServeCatalogue(ImgOnProxyOnlyHost("first.png"), ImgOnProxyOnlyHost("second.png")));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  ASSERT_NO_FATAL_FAILURE(StartProgram({"http_proxy=" + SquidAddress(true), "no_proxy=127.0.0.1"}));
  EXPECT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << "the first picture never showed; squid saw:\n"
                                                                   << SquidLog() << "program:\n"
                                                                   << ProgramOutput();
  const std::string log = SquidLog();
  // squid logs the user it let through.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("TCP_MISS/200 .* GET " + ImgOnProxyOnlyHost("first.png") + " " + kSquidUser + " ")))
      << log;
}

// GNOME's proxy settings with a login, as the settings panel writes them; no
// proxy variables in the environment.
TEST_F(ProxyE2e, GnomesProxySettingsWithALoginAreFollowed) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(true));
  ASSERT_NO_FATAL_FAILURE(ServeCatalogue(ImgOnProxyOnlyHost("first.png"), ImgOnProxyOnlyHost("second.png")));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  std::vector<std::string> environment;
  ASSERT_NO_FATAL_FAILURE(environment = GnomeProxy(true));
  ASSERT_NO_FATAL_FAILURE(StartProgram(environment));
  EXPECT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << "the first picture never showed; squid saw:\n"
                                                                   << SquidLog() << "program:\n"
                                                                   << ProgramOutput();
  const std::string log = SquidLog();
  EXPECT_TRUE(std::regex_search(
      log, std::regex("TCP_MISS/200 .* GET " + ImgOnProxyOnlyHost("first.png") + " " + kSquidUser + " ")))
      << log;
  EXPECT_EQ(log.find(address_.file), std::string::npos) << "ignore-hosts was not honoured:\n" << log;
}

// Everything goes through a proxy that wants a login the program was not given.
TEST_F(ProxyE2e, AProxyLoginWeDoNotHaveFailsTheCatalogueAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(true));
  ASSERT_NO_FATAL_FAILURE(ServeCatalogue(ImgOnProxyOnlyHost("first.png"), ImgOnProxyOnlyHost("second.png")));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  ASSERT_NO_FATAL_FAILURE(StartProgram({"-u", "no_proxy", "http_proxy=" + SquidAddress(false)}));
  const std::string line = std::string("the catalogue ") + ZL_E2E_CATALOGUE_URL +
                           " was not loaded: the proxy asks for a login we do not have (HTTP status 407) (attempt 1;";
  EXPECT_TRUE(WaitForText(x_.Scratch("program.txt"), line, 20s)) << ProgramOutput();
  EXPECT_NE(SquidLog().find("TCP_DENIED/407"), std::string::npos) << SquidLog();
  EXPECT_TRUE(PictureBoxEmpty());

  // The list's tooltip: a window of the program's own beside the list while the
  // pointer rests on it, with dark text on it.
  const std::string before = x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()));
  x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150) + " " + std::to_string(client_.y + 20));
  std::string tooltip;
  // The pointer rests: every move starts the tooltip's delay again.
  Eventually(
      [&] {
        std::istringstream ids(x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid())));
        for (std::string id; ids >> id;) {
          if (id != main_ && before.find(id) == std::string::npos) tooltip = id;
        }
        return !tooltip.empty();
      },
      10s);
  ASSERT_FALSE(tooltip.empty()) << "no tooltip showed over the list";
  const Geometry tip = x_.ClientGeometry(tooltip);
  EXPECT_GT(tip.width, 150) << "a tooltip of a few words is wider";
  // Light text on the tooltip's dark ground.
  const Screenshot screen = x_.Capture();
  int light = 0;
  for (int y = tip.y; y < tip.y + tip.height; ++y) {
    for (int x = tip.x; x < tip.x + tip.width; ++x) {
      const Rgb p = screen.At(x, y);
      if (p.red > 200 && p.green > 200 && p.blue > 200) ++light;
    }
  }
  EXPECT_GT(light, 100) << "no text in the tooltip";
  EXPECT_GT(screen.CountDark(tip.x, tip.y, tip.width, tip.height, 110), tip.width * tip.height / 2);
}

// Offline at start: nothing serves the catalogue. It comes up later and the
// network changes (an address appears): the program lists it without a restart.
TEST_F(ProxyE2e, TheCatalogueComesUpWithoutARestart) {
  ASSERT_NO_FATAL_FAILURE(
      ServeCatalogue(ImgOnLoopback(kPicturePort, "first.png"), ImgOnLoopback(kPicturePort, "second.png")));
  ASSERT_NO_FATAL_FAILURE(StartProgram({"-u", "http_proxy", "-u", "no_proxy"}));
  const std::string output = x_.Scratch("program.txt");
  ASSERT_TRUE(WaitForText(output, "(attempt 1; trying again in 5 s", 20s)) << ProgramOutput();
  // The back-off's own retry, then a longer wait that the network cuts short.
  ASSERT_TRUE(WaitForText(output, "trying the catalogue again: the wait is over", 30s)) << ProgramOutput();
  ASSERT_TRUE(WaitForText(output, "(attempt 2; trying again in 15 s", 20s)) << ProgramOutput();
  EXPECT_TRUE(PictureBoxEmpty());
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  int status = -1;
  // A new address and its route, as when a link comes up.
  x_.Shell("ip addr add 10.213.0.1/24 dev lo", &status);
  ASSERT_EQ(status, 0) << "could not change the test's network";
  EXPECT_TRUE(WaitForText(output, "trying the catalogue again: the network changed", 20s)) << ProgramOutput();
  EXPECT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << ProgramOutput();
  EXPECT_TRUE(WaitForText(output, "was loaded (attempt 3)", 5s)) << ProgramOutput();
}

// The second entry's picture never comes: the first one's does not stay under
// the second title.
TEST_F(ProxyE2e, APictureThatNeverArrivesLeavesTheBoxEmpty) {
  ASSERT_NO_FATAL_FAILURE(StartSilentServer());
  ASSERT_NO_FATAL_FAILURE(
      ServeCatalogue(ImgOnLoopback(kPicturePort, "first.png"), ImgOnLoopback(kSilentPort, "x.png")));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  ASSERT_NO_FATAL_FAILURE(StartProgram({"-u", "http_proxy", "-u", "no_proxy"}));
  ASSERT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << ProgramOutput();

  // Chosen with the keyboard in the open list.
  x_.Shell("xdotool windowactivate --sync " + main_);
  x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150) + " " + std::to_string(client_.y + 21) +
           " click 1 && xdotool mousemove 1000 10");
  x_.Shell("xdotool key Down key Return");
  EXPECT_TRUE(WaitForText(x_.Scratch("silent.txt"), "accepted", 10s)) << "the second picture was never asked for";
  EXPECT_TRUE(Eventually([&] { return PictureBoxEmpty(); }, 5s)) << "the first picture stayed";
  EXPECT_NE(ReadFile(x_.Scratch("silent.txt")).find("accepted"), std::string::npos);
}

// An https picture goes through the same proxy, as a CONNECT tunnel. The test's
// certificate is its own, so the picture is refused after the tunnel: what
// counts here is the road it took.
TEST_F(ProxyE2e, HttpsGoesThroughTheProxyAsATunnel) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(false));
  constexpr int kHttpsPort = 8939;
  const std::string tls = x_.Scratch("tls");
  std::filesystem::create_directories(tls);
  int status = -1;
  x_.Shell("cd " + Quote(tls) +
               " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
               "-subj /CN=" +
               kProxyOnlyHost + " >/dev/null 2>&1",
           &status);
  ASSERT_EQ(status, 0) << "openssl could not make a certificate";
  const std::string log = x_.Scratch("https.txt");
  StartedProcess https(x_.Spawn({"python3", "-u", "-c",
                                 "import http.server, ssl\n"
                                 "server = http.server.HTTPServer(('127.0.0.1', " +
                                     std::to_string(kHttpsPort) +
                                     "), http.server.SimpleHTTPRequestHandler)\n"
                                     "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                                     "context.load_cert_chain('" +
                                     tls + "/cert.pem', '" + tls +
                                     "/key.pem')\n"
                                     "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
                                     "print('serving', flush=True)\n"
                                     "server.serve_forever()\n"},
                                log));
  ASSERT_TRUE(WaitForText(log, "serving", 30s)) << ReadFile(log);
  const std::string img = "https://" + std::string(kProxyOnlyHost) + ":" + std::to_string(kHttpsPort) + "/x.png";
  ASSERT_NO_FATAL_FAILURE(ServeCatalogue(img, img));
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  ASSERT_NO_FATAL_FAILURE(StartProgram({"https_proxy=" + SquidAddress(false), "no_proxy=127.0.0.1"}));
  const std::string tunnel = "CONNECT " + std::string(kProxyOnlyHost) + ":" + std::to_string(kHttpsPort);
  EXPECT_TRUE(Eventually([&] { return SquidLog().find(tunnel) != std::string::npos; }, 20s))
      << "squid saw no tunnel:\n"
      << SquidLog() << ProgramOutput();
  EXPECT_NE(SquidLog().find("TCP_TUNNEL/200"), std::string::npos) << SquidLog();
  EXPECT_TRUE(PictureBoxEmpty());
}

// A download whose host only the proxy knows, through a proxy whose address
// carries the login: the hidden browser gets the proxy without it and answers
// the proxy's 407 itself; no login dialog shows.
TEST_F(ProxyE2e, ADownloadThroughAProxyWithCredentialsInItsAddressCompletes) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(true));
  std::string served(150'000, '\0');
  for (std::size_t i = 0; i < served.size(); ++i) served[i] = static_cast<char>((i * 7919) % 251);
  std::ofstream(x_.Scratch("served.bin"), std::ios::binary) << served;
  std::filesystem::create_directories(x_.Scratch("saved"));
  StartedProcess downloads(x_.Spawn(
      {"python3", ZL_E2E_DOWNLOAD_SERVER, x_.Scratch("served.bin"), "product.zip", x_.Scratch("requests.txt"), "90"},
      x_.Scratch("ports.txt")));
  ASSERT_TRUE(WaitForText(x_.Scratch("ports.txt"), "\n", 30s)) << "the download server did not start";
  int port = 0;
  std::istringstream(ReadFile(x_.Scratch("ports.txt"))) >> port;
  const std::string url = "http://" + std::string(kProxyOnlyHost) + ":" + std::to_string(port) + "/get";

  std::string command = "exec env -u no_proxy http_proxy=" + Quote(SquidAddress(true)) + " " +
                        Quote(ZL_E2E_DEMO_PROGRAM) + " --download-url " + Quote(url) + " 2>&1";
  program_ = StartedProcess(x_.Spawn({"sh", "-c", command}, x_.Scratch("program.txt")));
  main_ = x_.FindWindow(std::string("^") + kCaption + "$", 15s);
  ASSERT_FALSE(main_.empty()) << ProgramOutput();
  const Geometry client = x_.ClientGeometry(main_);
  x_.Shell("xdotool mousemove " + std::to_string(client.x + 369) + " " + std::to_string(client.y + 21) + " click 1");

  const std::string dialog = x_.FindWindow("^另存为$", 30s);
  ASSERT_FALSE(dialog.empty()) << "no save dialog; squid saw:\n" << SquidLog() << "program:\n" << ProgramOutput();
  const std::string target = x_.Scratch("saved/product.zip");
  x_.Shell("xdotool windowactivate --sync " + dialog + " key ctrl+a");
  x_.Shell("xdotool type --delay 5 " + Quote(target));
  x_.Shell("xdotool key Return");
  EXPECT_FALSE(x_.FindWindow("^下载完成$", 30s).empty()) << ProgramOutput() << SquidLog();
  EXPECT_TRUE(ReadFile(target) == served) << "the saved file differs from the served one";
  EXPECT_TRUE(x_.FindWindow("登录", 0ms).empty()) << "a login dialog showed";
  const std::string log = SquidLog();
  EXPECT_TRUE(std::regex_search(log, std::regex("TCP_MISS/200 .* GET " + url + " " + kSquidUser + " "))) << log;
}

// GNOME's proxy settings alone reach the download's host: the HEAD requests a
// download makes of its own go the same way as WebKit's, for a name in code
// page 936 and for a redirect off the web.
TEST_F(ProxyE2e, ADownloadsOwnRequestsFollowGnomesProxy) {
  ASSERT_NO_FATAL_FAILURE(StartSquid(false));
  std::vector<std::string> environment;
  ASSERT_NO_FATAL_FAILURE(environment = GnomeProxy(false));
  const std::string served(150'000, 'z');
  const int port = StartDownloadServer(served);
  ASSERT_GT(port, 0) << "the download server did not start";
  const std::string host = "http://" + std::string(kProxyOnlyHost) + ":" + std::to_string(port);
  // filename="竹岚记事本.zip" in code page 936, percent-encoded for the test server.
  const std::string named = host + "/named?attachment%3B%20filename%3D%22%D6%F1%E1%B0%BC%C7%CA%C2%B1%BE.zip%22";
  const std::string redirect = host + "/redirect?to=file:///etc/passwd";
  std::string env;
  for (const std::string& setting : environment) env += " " + Quote(setting);
  ASSERT_NO_FATAL_FAILURE(StartDemo(env, named + "," + redirect));

  const std::string dialog = x_.FindWindow("^另存为$", 30s);
  ASSERT_FALSE(dialog.empty()) << "no save dialog; squid saw:\n" << SquidLog() << "program:\n" << ProgramOutput();
  x_.Shell("xdotool windowactivate --sync " + dialog + " key Return");  // the offered name, in the home folder
  const std::string done = x_.FindWindow("^下载完成$", 30s);
  EXPECT_FALSE(done.empty()) << ProgramOutput() << SquidLog();
  EXPECT_TRUE(ReadFile(x_.Scratch("竹岚记事本.zip")) == served) << "not saved under the server's name; home holds:\n"
                                                                << x_.Shell("ls -A " + Quote(x_.Scratch("")));

  ClickDownload();
  EXPECT_FALSE(x_.FindWindow("^下载失败$", 30s).empty()) << ProgramOutput() << SquidLog();
  EXPECT_NE(ProgramOutput().find("被重定向到不允许的地址（file:）"), std::string::npos) << ProgramOutput();
  const std::string log = SquidLog();
  // squid logs an address without its query.
  EXPECT_NE(log.find("HEAD " + host + "/named?"), std::string::npos) << "the name's HEAD did not go through squid:\n"
                                                                     << log;
  EXPECT_NE(log.find("HEAD " + host + "/redirect?"), std::string::npos)
      << "the redirect's HEAD did not go through squid:\n"
      << log;
}

// A SOCKS5 proxy that wants a login, the only way to the download's host, its
// login in the proxy address: the download completes through it.
TEST_F(ProxyE2e, ADownloadThroughASocksProxyWithALoginCompletes) {
  constexpr int kSocksPort = 1080;
  const std::string log = x_.Scratch("socks.txt");
  StartedProcess socks(x_.Spawn({"python3", "-u", ZL_E2E_SOCKS_SERVER, std::to_string(kSocksPort), kSquidUser,
                                 kSquidPassword, std::string(kProxyOnlyHost) + "=127.0.0.1", log, "90"},
                                x_.Scratch("socks-out.txt")));
  ASSERT_TRUE(WaitForText(x_.Scratch("socks-out.txt"), "listening", 30s)) << ReadFile(x_.Scratch("socks-out.txt"));
  const std::string served(150'000, 's');
  const int port = StartDownloadServer(served);
  ASSERT_GT(port, 0) << "the download server did not start";
  const std::string url = "http://" + std::string(kProxyOnlyHost) + ":" + std::to_string(port) + "/get";
  const std::string proxy =
      std::string("socks5://") + kSquidUser + ":p%40ss%20w@127.0.0.1:" + std::to_string(kSocksPort);
  ASSERT_NO_FATAL_FAILURE(StartDemo("-u no_proxy -u https_proxy http_proxy=" + Quote(proxy), url));
  const std::string dialog = x_.FindWindow("^另存为$", 30s);
  ASSERT_FALSE(dialog.empty()) << "no save dialog; the proxy saw:\n"
                               << ReadFile(log) << "program:\n"
                               << ProgramOutput();
  const std::string target = x_.Scratch("saved/product.zip");
  x_.Shell("xdotool windowactivate --sync " + dialog + " key ctrl+a");
  x_.Shell("xdotool type --delay 5 " + Quote(target));
  x_.Shell("xdotool key Return");
  EXPECT_FALSE(x_.FindWindow("^下载完成$", 30s).empty()) << ProgramOutput() << ReadFile(log);
  EXPECT_TRUE(ReadFile(target) == served) << "the saved file differs from the served one";
  const std::string seen = ReadFile(log);
  EXPECT_NE(seen.find(std::string("login ok ") + kSquidUser), std::string::npos) << seen;
  EXPECT_EQ(seen.find("no login offered"), std::string::npos) << seen;
}

}  // namespace
}  // namespace zl::e2e

// Runs the suite in a network namespace of its own, loopback up, unless it is
// in one already.
int main(int argc, char** argv) {
  if (getenv(zl::e2e::kOwnNetwork) == nullptr && geteuid() == 0) {
    setenv(zl::e2e::kOwnNetwork, "1", 1);
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
                               const_cast<char*>("-c"), const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    std::perror("unshare");
    unsetenv(zl::e2e::kOwnNetwork);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
