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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/proxy_rig.h"
#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kPicturePort = 8937;
constexpr int kSilentPort = 8938;  // accepts and never answers
constexpr int kHttpsPort = 8939;

bool IsGreen(Rgb p) { return p.red < 40 && p.green > 150 && p.blue < 40; }
bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }

class ProxyE2e : public ::testing::Test {
 protected:
  ProxyE2e() : x_(true) {}

  void SetUp() override {
    if (getenv(kOwnNetwork) == nullptr) GTEST_SKIP() << "needs a network namespace of its own";
    std::optional<BuiltIn> address = BuiltInAddress();
    if (!address) GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << ZL_E2E_CATALOGUE_URL;
    address_ = *address;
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

  void StartSquid(bool login) { ASSERT_NO_FATAL_FAILURE(zl::e2e::StartSquid(x_, login, squid_)); }
  std::string SquidLog() const { return zl::e2e::SquidLog(x_); }
  // The connections the program opened to squid: the client ports of its log.
  std::set<std::string> SquidConnections() const {
    std::set<std::string> ports;
    std::istringstream lines(SquidLog());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string time, elapsed, client;
      if (fields >> time >> elapsed >> client) ports.insert(client);
    }
    return ports;
  }

  // Starts the program with these environment settings, its standard error
  // going to program.txt, and waits for its main window.
  void StartProgram(const std::vector<std::string>& environment, const std::string& wrapper = "") {
    std::string command = "exec " + wrapper + " env";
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
  std::string NoWindowReport() { return zl::e2e::NoWindowReport(x_, program_); }

  // GNOME's proxy settings for squid, and no proxy variables: the environment
  // to start a program with them.
  std::vector<std::string> GnomeProxy(bool login) {
    const std::vector<std::string> desktop = WriteGnomeProxySettings(x_, x_.Scratch("config"), login);
    EXPECT_FALSE(desktop.empty());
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

  // A certificate of the test's own for the host only squid knows, in the
  // session's "tls" folder, with the system's authorities beside it in
  // bundle.pem for a program that is to trust it.
  void MakeCertificate() {
    const std::string tls = x_.Scratch("tls");
    std::filesystem::create_directories(tls);
    int status = -1;
    x_.Shell("cd " + Quote(tls) +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj /CN=" +
                 kProxyOnlyHost + " -addext subjectAltName=DNS:" + kProxyOnlyHost +
                 " >/dev/null 2>&1 && cat /etc/ssl/certs/ca-certificates.crt cert.pem > bundle.pem",
             &status);
    ASSERT_EQ(status, 0) << "openssl could not make a certificate";
  }

  // The pictures over https with that certificate, on kHttpsPort. HTTP/1.1, so
  // that a tunnel's connection lasts from one picture to the next; it logs the
  // port each request came from to https.txt.
  void StartHttpsPictureServer(StartedProcess& server) {
    const std::string tls = x_.Scratch("tls");
    const std::string log = x_.Scratch("https.txt");
    server = StartedProcess(x_.Spawn({"python3", "-u", "-c",
                                      "import functools, http.server, ssl\n"
                                      "class Handler(http.server.SimpleHTTPRequestHandler):\n"
                                      "    protocol_version = 'HTTP/1.1'\n"
                                      "    def log_message(self, format, *args):\n"
                                      "        print('port', self.client_address[1], self.path, flush=True)\n"
                                      "handler = functools.partial(Handler, directory='" +
                                          x_.Scratch("pictures") +
                                          "')\n"
                                          "server = http.server.ThreadingHTTPServer(('127.0.0.1', " +
                                          std::to_string(kHttpsPort) +
                                          "), handler)\n"
                                          "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                                          "context.load_cert_chain('" +
                                          tls + "/cert.pem', '" + tls +
                                          "/key.pem')\n"
                                          "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
                                          "print('serving', flush=True)\n"
                                          "server.serve_forever()\n"},
                                     log));
    ASSERT_TRUE(WaitForText(log, "serving", 30s)) << ReadFile(log);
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
  const std::vector<std::string> desktop = WriteGnomeProxySettings(x_, x_.Scratch("config"), true);
  ASSERT_FALSE(desktop.empty());
  // env takes -u before the settings.
  std::vector<std::string> environment = {"-u", "http_proxy", "-u", "no_proxy"};
  environment.insert(environment.end(), desktop.begin(), desktop.end());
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
  ASSERT_TRUE(WaitForText(output, "(attempt 1; trying again in ", 20s)) << ProgramOutput();
  // The back-off's own retry (5 to 15 s), then a wait long enough (the waits are
  // drawn at random) for the network to cut it short.
  ASSERT_TRUE(WaitForText(output, "trying the catalogue again: the wait is over", 30s)) << ProgramOutput();
  for (int attempt = 2;; ++attempt) {
    ASSERT_LE(attempt, 8) << "no wait of 10 s or more; " << ProgramOutput();
    const std::string line = "(attempt " + std::to_string(attempt) + "; trying again in ";
    ASSERT_TRUE(WaitForText(output, line, 60s)) << ProgramOutput();
    const std::string text = ProgramOutput();
    if (std::stoi(text.substr(text.find(line) + line.size())) >= 10) break;
  }
  EXPECT_TRUE(PictureBoxEmpty());
  ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
  int status = -1;
  // A new address and its route, as when a link comes up.
  x_.Shell("ip addr add 10.213.0.1/24 dev lo", &status);
  ASSERT_EQ(status, 0) << "could not change the test's network";
  EXPECT_TRUE(WaitForText(output, "trying the catalogue again: the network changed", 20s)) << ProgramOutput();
  EXPECT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << ProgramOutput();
  EXPECT_TRUE(WaitForText(output, " was loaded (attempt ", 5s)) << ProgramOutput();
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
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  StartedProcess https;
  ASSERT_NO_FATAL_FAILURE(StartHttpsPictureServer(https));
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

// The connections of one run to squid: the catalogue and both pictures over
// one, through an http proxy with or without a login (which costs one 407, not
// one a request), and both https pictures through one CONNECT tunnel, with or
// without a login.
TEST_F(ProxyE2e, ARunOpensOneConnectionToTheProxy) {
  ASSERT_NO_FATAL_FAILURE(MakeCertificate());
  const std::string tls = x_.Scratch("tls");
  // The program trusts the test's certificate in a mount namespace of its own.
  const std::string trusting = "unshare -m sh -c " +
                               Quote("mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$@\"") + " " +
                               Quote(tls + "/bundle.pem");
  struct Case {
    const char* what;
    bool login;
    bool https;
  };
  const Case cases[] = {
      {"an http proxy", false, false},
      {"an http proxy with a login", true, false},
      {"https pictures through CONNECT", false, true},
      {"https pictures through CONNECT with a login", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(x_.Scratch("squid/access.log"));
    ASSERT_NO_FATAL_FAILURE(StartSquid(c.login));
    const auto img = [&](const std::string& file) {
      return c.https ? "https://" + std::string(kProxyOnlyHost) + ":" + std::to_string(kHttpsPort) + "/" + file
                     : ImgOnProxyOnlyHost(file);
    };
    ASSERT_NO_FATAL_FAILURE(ServeCatalogue(img("first.png"), img("second.png")));
    StartedProcess https;
    if (c.https) {
      ASSERT_NO_FATAL_FAILURE(StartHttpsPictureServer(https));
    }
    ASSERT_NO_FATAL_FAILURE(StartCatalogueServer());
    if (c.https) {
      ASSERT_NO_FATAL_FAILURE(
          StartProgram({"-u", "http_proxy", "no_proxy=127.0.0.1", "https_proxy=" + SquidAddress(c.login)}, trusting));
    } else {
      ASSERT_NO_FATAL_FAILURE(StartProgram({"-u", "no_proxy", "http_proxy=" + SquidAddress(c.login)}));
    }
    ASSERT_TRUE(Eventually([&] { return PictureIs(IsGreen); }, 20s)) << SquidLog() << ProgramOutput();
    x_.Shell("xdotool windowactivate --sync " + main_);
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + 150) + " " + std::to_string(client_.y + 21) +
             " click 1 && xdotool mousemove 1000 10");
    x_.Shell("xdotool key Down key Return");
    ASSERT_TRUE(Eventually([&] { return PictureIs(IsMagenta); }, 20s)) << SquidLog() << ProgramOutput();
    // The tunnels, one a connection from squid to the https server, which logs
    // the port each request came from.
    std::set<std::string> tunnels;
    if (c.https) {
      ASSERT_TRUE(WaitForText(x_.Scratch("https.txt"), "/second.png", 10s)) << ReadFile(x_.Scratch("https.txt"));
      std::istringstream lines(ReadFile(x_.Scratch("https.txt")));
      for (std::string word, port; lines >> word;) {
        if (word == "port" && lines >> port) tunnels.insert(port);
      }
    }
    // squid logs a tunnel when it closes.
    program_.Stop();
    const auto logged = [&] {
      const std::string log = SquidLog();
      if (!c.https) return log.find(img("second.png")) != std::string::npos;
      std::size_t count = 0;
      for (std::size_t at = log.find("CONNECT "); at != std::string::npos; at = log.find("CONNECT ", at + 1)) ++count;
      return count >= tunnels.size();
    };
    ASSERT_TRUE(Eventually(logged, 10s)) << SquidLog();
    if (c.https) {
      EXPECT_EQ(tunnels.size(), 1u) << ReadFile(x_.Scratch("https.txt"));
    }
    const std::string log = SquidLog();
    const std::set<std::string> connections = SquidConnections();
    EXPECT_EQ(connections.size(), 1u) << log;
    std::size_t refusals = 0;
    for (std::size_t at = log.find("TCP_DENIED/407"); at != std::string::npos;
         at = log.find("TCP_DENIED/407", at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, c.login ? 1u : 0u) << log;
    std::printf("%s: %zu connection(s) to squid, %zu tunnel(s), %zu refusal(s) (407)\n", c.what, connections.size(),
                tunnels.size(), refusals);
    if (!c.https) {
      // The catalogue went through squid too.
      EXPECT_NE(log.find(address_.file), std::string::npos) << log;
    }
  }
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

int main(int argc, char** argv) { return zl::e2e::RunInOwnNetwork(argc, argv); }
