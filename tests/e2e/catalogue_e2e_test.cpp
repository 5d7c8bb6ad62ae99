// The catalogue on a real display with openbox: the real program fetches its
// catalogue from 127.0.0.1 at the address it was built with, lists the titles,
// shows the first entry's picture, shows another entry's picture when the user
// chooses it with the pointer, and ends at once while the catalogue is stalled.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"
#include "tests/support/test_server.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Text strokes on a light background are darker than this in every channel;
// the disabled button's grey text and the pictures' colours are not.
constexpr int kInkLimit = 110;

// Where the pointer waits while the test looks: off MainWindow and off the list's
// drop-down, so that it highlights no line and opens no hover preview.
constexpr int kParkX = 1000;
constexpr int kParkY = 10;

struct Product {
  const char* name;
  int characters;   // titles of clearly different lengths: the width of a line of text tells them apart
  const char* png;  // empty: the entry has no picture
  const char* colour;
  bool (*shows)(Rgb);
};

bool IsGreen(Rgb p) { return p.red < 40 && p.green > 150 && p.blue < 40; }
bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }
bool IsBlue(Rgb p) { return p.red < 40 && p.green < 40 && p.blue > 220; }

const Product kProducts[] = {
    {"甲乙", 2, "first.png", "#00c000", IsGreen},
    {"丙丁戊己庚辛", 6, "second.png", "#ff00ff", IsMagenta},
    {"壬癸子丑", 4, "third.png", "#0000ff", IsBlue},
    {"天地玄黄宇宙洪荒", 8, "", "", nullptr},
};
constexpr int kProductCount = static_cast<int>(std::size(kProducts));

// A 19-pixel CJK font draws a character about 18 to 19 pixels wide.
bool WidthFits(int width, int characters) { return width >= characters * 17 - 4 && width <= characters * 20 + 4; }

// The bounding box of the dark pixels in a rectangle of the screen.
struct Ink {
  int left = 0;
  int right = -1;
  int width() const { return right < left ? 0 : right - left + 1; }
};

Ink InkIn(const Screenshot& screen, int left, int top, int width, int height) {
  Ink ink;
  ink.left = left + width;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      Rgb p = screen.At(x, y);
      if (p.red >= 0 && p.red < kInkLimit && p.green < kInkLimit && p.blue < kInkLimit) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    }
  }
  return ink;
}

// One line of text in the drop-down: its middle on the screen and its width.
struct TextLine {
  int middle = 0;
  int width = 0;
};

// Text stands out from its line's background: dark strokes on white, or light
// strokes on the highlight of the chosen line.
bool StandsOut(Rgb p, Rgb background) {
  return std::abs(p.red - background.red) + std::abs(p.green - background.green) + std::abs(p.blue - background.blue) >
         150;
}

// Lines of text in the drop-down, top to bottom; strokes less than six pixels
// apart belong to the same line. Each pixel row's background is taken at the
// right-hand edge, which no title reaches.
std::vector<TextLine> TextLines(const Screenshot& screen, const Geometry& area) {
  std::vector<TextLine> lines;
  int first = -1, last = -1;
  Ink ink;
  auto finish = [&] {
    if (first >= 0) lines.push_back({(first + last) / 2, ink.width()});
    first = -1;
  };
  for (int y = area.y + 2; y < area.y + area.height - 2; ++y) {
    const Rgb background = screen.At(area.x + area.width - 4, y);
    Ink row;
    row.left = area.x + area.width;
    for (int x = area.x + 2; x < area.x + area.width - 4; ++x) {
      if (StandsOut(screen.At(x, y), background)) {
        row.left = std::min(row.left, x);
        row.right = std::max(row.right, x);
      }
    }
    if (row.width() == 0) continue;
    if (first >= 0 && y - last >= 6) finish();
    if (first < 0) {
      first = y;
      ink = row;
    }
    last = y;
    ink.left = std::min(ink.left, row.left);
    ink.right = std::max(ink.right, row.right);
  }
  finish();
  return lines;
}

std::string Describe(const std::vector<TextLine>& lines) {
  std::ostringstream text;
  text << lines.size() << " lines, widths";
  for (const TextLine& line : lines) text << ' ' << line.width;
  return text.str();
}

// The port and folder of the address the program was built with, when that
// address is on this machine.
struct LocalAddress {
  std::string port;
  std::string folder;  // "/photo"
  std::string file;    // "/photo/down.txt"
};

std::optional<LocalAddress> BuiltInAddress() {
  const std::string url = ZL_E2E_CATALOGUE_URL;
  std::smatch parts;
  if (!std::regex_match(url, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)((/.*)/[^/]+))"))) return std::nullopt;
  return LocalAddress{parts[1], parts[3], parts[2]};
}

// Another suite may hold the port for a moment; a few seconds' wait, then the
// test says who is in the way.
constexpr auto kPortWait = 15s;

class ProgramOnDisplay : public ::testing::Test {
 protected:
  ProgramOnDisplay() : x_(true) {}

  void SetUp() override {
    std::optional<LocalAddress> address = BuiltInAddress();
    if (!address) GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << ZL_E2E_CATALOGUE_URL;
    address_ = *address;
  }

  // Starts the program and waits for MainWindow at its final size.
  void Start() {
    started_ = Clock::now();
    program_ = StartedProcess(x_.Spawn({ZL_E2E_MAIN_PROGRAM}, x_.Scratch("program.txt")));
    main_ = x_.FindWindow(kCaption, 10s);
    ASSERT_FALSE(main_.empty()) << "no main window";
    window_shown_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    ASSERT_TRUE(Eventually(
        [&] {
          client_ = x_.ClientGeometry(main_);
          return client_.width == 424 && client_.height == 349;
        },
        3s));
  }

  std::string PortTaken() const {
    return "127.0.0.1:" + address_.port + ", where the program looks for its catalogue, stayed taken for " +
           std::to_string(std::chrono::seconds(kPortWait).count()) + " s; held by:\n" +
           x_.Shell("ss -ltnpH 'sport = :" + address_.port + "' 2>&1");
  }

  // Serves `root` on the program's built-in port with Python's server, its
  // request log in server.txt.
  void ServeFolder(const std::string& root) {
    const std::string log = x_.Scratch("server.txt");
    const auto deadline = Clock::now() + kPortWait;
    for (;;) {
      // Its request log and any error go to the file, not to the test's output.
      server_ = StartedProcess(x_.Spawn(
          {"sh", "-c",
           "exec python3 -u -m http.server " + address_.port + " --bind 127.0.0.1 --directory '" + root + "' 2>&1"},
          log));
      // Python can take seconds to start on a busy machine.
      std::optional<int> ended;
      const bool settled = Eventually(
          [&] {
            ended = server_.Wait(0ms);
            return ended || ReadFile(log).find("Serving HTTP") != std::string::npos;
          },
          kPortWait);
      if (settled && !ended) return;
      ASSERT_TRUE(settled) << "the server did not start within " << std::chrono::seconds(kPortWait).count()
                           << " s: " << ReadFile(log);
      const bool taken = ReadFile(log).find("Address already in use") != std::string::npos;
      ASSERT_TRUE(taken) << "cannot serve the catalogue on 127.0.0.1:" << address_.port << ": " << ReadFile(log);
      ASSERT_LT(Clock::now(), deadline) << PortTaken();
      server_.Stop();
      std::this_thread::sleep_for(500ms);
    }
  }

  void Pointer(int x, int y) { x_.Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)); }
  void ClickInClient(int x, int y) {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + x) + " " + std::to_string(client_.y + y) + " click 1");
  }

  XSession x_;
  LocalAddress address_;
  StartedProcess program_;
  StartedProcess server_;
  Clock::time_point started_;
  std::chrono::milliseconds window_shown_{0};
  std::string main_;
  Geometry client_;
};

class CatalogueE2e : public ProgramOnDisplay {
 protected:
  void SetUp() override {
    ProgramOnDisplay::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_NO_FATAL_FAILURE(Start());
    Pointer(kParkX, kParkY);
    // The catalogue is in once the first entry's picture shows.
    ASSERT_TRUE(Eventually([&] { return PictureShows(kProducts[0]); }, 10s))
        << "the first picture never showed; server log:\n"
        << ReadFile(x_.Scratch("server.txt"));
    first_picture_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  }

  // The catalogue, UTF-8 as the maker writes it, and the pictures, served from
  // this session's scratch folder.
  void Serve() {
    const std::string root = x_.Scratch("site");
    std::filesystem::create_directories(root + address_.folder);
    const std::string base = "http://127.0.0.1:" + address_.port + address_.folder + "/";
    std::ofstream catalogue(root + address_.file);
    if (byte_order_mark_) catalogue << "\xEF\xBB\xBF";
    catalogue << R"({"data":{"group":[)";
    for (int i = 0; i < kProductCount; ++i) {
      const Product& product = kProducts[i];
      const std::string img = *product.png ? base + product.png : "";
      catalogue << (i ? "," : "") << R"({"name":")" << product.name << R"(","url":")" << base << "setup" << i
                << R"(.zip","img":")" << img << R"(","desc":"第)" << i + 1 << R"(款"})";
      if (*product.png) {
        int status = -1;
        x_.Shell("convert -size 200x150 xc:'" + std::string(product.colour) + "' " + root + address_.folder + "/" +
                     product.png,
                 &status);
        ASSERT_EQ(status, 0) << "convert could not make " << product.png;
      }
    }
    catalogue << "]}}";
    catalogue.close();

    ASSERT_NO_FATAL_FAILURE(ServeFolder(root));
  }

  // The middle and the four corners inside the sunken edge: a picture is
  // stretched over the whole box.
  std::vector<Rgb> PictureProbes(const Screenshot& screen) const {
    std::vector<Rgb> probes;
    for (auto [x, y] : {std::pair{212, 189}, {10, 39}, {413, 39}, {10, 338}, {413, 338}}) {
      probes.push_back(screen.At(client_.x + x, client_.y + y));
    }
    return probes;
  }
  bool PictureShows(const Screenshot& screen, bool (*shows)(Rgb)) const {
    for (Rgb probe : PictureProbes(screen)) {
      if (!shows(probe)) return false;
    }
    return true;
  }
  bool PictureShows(const Product& product) const { return PictureShows(x_.Capture(), product.shows); }
  // None of the pictures anywhere in the box.
  bool PictureIsEmpty(const Screenshot& screen) const {
    for (Rgb probe : PictureProbes(screen)) {
      for (const Product& product : kProducts) {
        if (product.shows && product.shows(probe)) return false;
      }
    }
    return true;
  }

  int ButtonInk(const Screenshot& screen) const {
    return screen.CountDark(client_.x + kButtonLeft + 2, client_.y + kButtonTop + 2, kButtonWidth - 4,
                            kButtonHeight - 4, 100);
  }
  // The width of the title in the list's own text area, left of its arrow.
  int ListTextWidth(const Screenshot& screen) const {
    return InkIn(screen, client_.x + kListLeft + 4, client_.y + kListTop + 3, kListWidth - 34, kListHeight - 6).width();
  }

  // Opens the drop-down with a click on the list and gives its rectangle.
  Geometry OpenList() {
    x_.Shell("xdotool windowactivate --sync " + main_);
    ClickInClient(kListLeft + 150, kListTop + 13);
    Pointer(kParkX, kParkY);
    Geometry popup;
    Eventually(
        [&] {
          std::istringstream ids(
              x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
          for (std::string id; ids >> id;) {
            if (id == main_) continue;
            Geometry window = x_.ClientGeometry(id);
            // As wide as the list; the toolkit's tiny helper windows are not.
            if (window.width >= kListWidth - 20 && window.height >= 40) {
              popup = window;
              return true;
            }
          }
          return false;
        },
        5s);
    return popup;
  }

  // The drop-down's lines of text once all of them are drawn.
  std::vector<TextLine> ListLines(const Geometry& popup) {
    std::vector<TextLine> lines;
    Eventually(
        [&] {
          lines = TextLines(x_.Capture(), popup);
          return static_cast<int>(lines.size()) >= kProductCount;
        },
        5s);
    return lines;
  }

  // Chooses an entry the way a user does: opens the list and clicks its line.
  void Choose(int index) {
    const Geometry popup = OpenList();
    ASSERT_GT(popup.width, 0) << "the list did not open";
    const std::vector<TextLine> lines = ListLines(popup);
    ASSERT_EQ(static_cast<int>(lines.size()), kProductCount) << Describe(lines);
    x_.Shell("xdotool mousemove " + std::to_string(popup.x + 60) + " " +
             std::to_string(lines[static_cast<std::size_t>(index)].middle) + " click 1");
    Pointer(kParkX, kParkY);
  }

  void ExpectEveryTitleListedInOrder() {
    // The design-time item, a much longer text, has given way to the first title.
    EXPECT_TRUE(WidthFits(ListTextWidth(x_.Capture()), kProducts[0].characters))
        << "list text " << ListTextWidth(x_.Capture()) << " pixels wide";

    const Geometry popup = OpenList();
    ASSERT_GT(popup.width, 0) << "the list did not open";
    const std::vector<TextLine> lines = ListLines(popup);
    ASSERT_EQ(static_cast<int>(lines.size()), kProductCount) << Describe(lines);
    for (int i = 0; i < kProductCount; ++i) {
      EXPECT_TRUE(WidthFits(lines[static_cast<std::size_t>(i)].width, kProducts[i].characters))
          << "line " << i << " should hold " << kProducts[i].name << ": " << Describe(lines);
    }
    x_.Shell("xdotool key Escape");  // closes only the drop-down
  }

  std::chrono::milliseconds first_picture_{0};
  // The catalogue starts with a UTF-8 byte-order mark, as Notepad saves it.
  bool byte_order_mark_ = false;
};

TEST_F(CatalogueE2e, TheListHoldsEveryTitleInCatalogueOrder) { ExpectEveryTitleListedInOrder(); }

class MarkedCatalogueE2e : public CatalogueE2e {
 protected:
  MarkedCatalogueE2e() { byte_order_mark_ = true; }
};

// The set-up has already seen the first picture, which only a listed catalogue gives.
TEST_F(MarkedCatalogueE2e, ACatalogueWithAByteOrderMarkListsTheSame) { ExpectEveryTitleListedInOrder(); }

TEST_F(CatalogueE2e, TheFirstPictureFillsThePictureBoxAndTheButtonStaysDisabled) {
  const Screenshot screen = x_.Capture();
  EXPECT_TRUE(PictureShows(screen, IsGreen));
  // Just outside the box, the picture does not reach.
  EXPECT_FALSE(IsGreen(screen.At(client_.x + 212, client_.y + 35)));
  EXPECT_FALSE(IsGreen(screen.At(client_.x + 4, client_.y + 189)));
  // The first entry leaves the button as designed: disabled, its text grey. The
  // box can be drawn before the button on a busy machine: judged once drawn.
  int ink = ButtonInk(screen);
  Eventually([&] { return (ink = ButtonInk(x_.Capture())) < 30; }, 2s);
  EXPECT_LT(ink, 30);
  std::printf("window found %lld ms, first picture seen %lld ms after the program started\n",
              static_cast<long long>(window_shown_.count()), static_cast<long long>(first_picture_.count()));
  RecordProperty("first_picture_ms", std::to_string(first_picture_.count()));
}

// Each choice, in this order: the list shows the title, the box its picture
// (or none), and the button is enabled for every item but the first.
TEST_F(CatalogueE2e, ChoosingAnEntryShowsItsPictureAndSetsTheDownloadButton) {
  struct Step {
    int index;
    std::optional<bool> enabled;  // an entry without a picture: its worker and the list race for the button
  };
  // The first picture can be painted before the rest of the window's first
  // frame, where the unpainted button reads dark: judged once drawn.
  int before = ButtonInk(x_.Capture());
  Eventually([&] { return (before = ButtonInk(x_.Capture())) < 30; }, 2s);
  ASSERT_LT(before, 30) << "the button is already enabled";
  for (Step step : {Step{1, true}, Step{2, true}, Step{3, std::nullopt}, Step{0, false}}) {
    const Product& product = kProducts[step.index];
    SCOPED_TRACE(std::string("choosing ") + product.name);
    ASSERT_NO_FATAL_FAILURE(Choose(step.index));
    if (product.shows) {
      EXPECT_TRUE(Eventually([&] { return PictureShows(product); }, 5s)) << "its picture never showed";
    } else {
      EXPECT_TRUE(Eventually([&] { return PictureIsEmpty(x_.Capture()); }, 5s)) << "a picture stayed";
    }
    const Screenshot screen = x_.Capture();
    EXPECT_TRUE(WidthFits(ListTextWidth(screen), product.characters))
        << "list text " << ListTextWidth(screen) << " pixels wide";
    if (step.enabled) {
      int ink = 0;
      EXPECT_TRUE(Eventually(
          [&] {
            ink = ButtonInk(x_.Capture());
            return *step.enabled ? ink > 150 : ink < 30;
          },
          3s))
          << "button text has " << ink << " dark pixels (" << before << " while disabled)";
    }
  }
}

// Choosing the entry already shown is how a user retries a picture that did not
// arrive: a click on its line, or Return in the open list, fetches it again; a
// list closed with Esc fetches nothing.
TEST_F(CatalogueE2e, ChoosingTheShownEntryAgainFetchesItsPictureAgain) {
  const std::string request = "\"GET " + address_.folder + "/" + kProducts[1].png + " ";
  auto fetches = [&] {
    const std::string log = ReadFile(x_.Scratch("server.txt"));
    int count = 0;
    for (auto at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++count;
    return count;
  };
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  ASSERT_TRUE(Eventually([&] { return PictureShows(kProducts[1]); }, 5s)) << "its picture never showed";
  ASSERT_TRUE(Eventually([&] { return fetches() == 1; }, 3s)) << fetches() << " fetches";

  ASSERT_NO_FATAL_FAILURE(Choose(1));
  EXPECT_TRUE(Eventually([&] { return fetches() == 2; }, 5s)) << fetches() << " fetches after a click";

  ASSERT_GT(OpenList().width, 0) << "the list did not open";
  x_.Shell("xdotool key Return");
  EXPECT_TRUE(Eventually([&] { return fetches() == 3; }, 5s)) << fetches() << " fetches after Return";

  ASSERT_GT(OpenList().width, 0) << "the list did not open";
  x_.Shell("xdotool key Escape");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(fetches(), 3) << "a dismissed list fetched the picture";
  EXPECT_TRUE(PictureShows(kProducts[1]));
}

// A picture on a slow line, as a 289 KB GIF at 1 KB/s is: the box draws what
// has come while it arrives, as a browser does. The GIF, red above and blue
// below, takes about 6 s from the test server; its top is drawn stretched over
// the box's top while its bottom is not yet, and the whole picture follows.
class SlowPictureE2e : public ProgramOnDisplay {
 protected:
  void SetUp() override {
    ProgramOnDisplay::SetUp();
    if (IsSkipped()) return;
    const std::string root = x_.Scratch("site");
    std::filesystem::create_directories(root + address_.folder);
    int status = -1;
    x_.Shell("convert \\( -size 200x75 plasma:red-red \\) \\( -size 200x75 plasma:blue-blue \\) -append " + root +
                 address_.folder + "/slow.gif",
             &status);
    ASSERT_EQ(status, 0) << "convert could not make the GIF";
    picture_size_ = std::filesystem::file_size(root + address_.folder + "/slow.gif");
    picture_server_ = std::make_unique<TestServer>(TestServerOptions{.root = root});
    std::ofstream(root + address_.file)
        << R"({"data":{"group":[{"name":"慢图","url":"http://127.0.0.1/setup.zip","img":")"
        << picture_server_->Url(address_.folder + "/slow.gif?rate=" + std::to_string(kRate)) << R"(","desc":""}]}})";
    ASSERT_NO_FATAL_FAILURE(ServeFolder(root));
    ASSERT_NO_FATAL_FAILURE(Start());
    Pointer(kParkX, kParkY);
  }

  static constexpr int kRate = 5000;
  std::uintmax_t picture_size_ = 0;
  std::unique_ptr<TestServer> picture_server_;
};

TEST_F(SlowPictureE2e, ThePictureIsDrawnAsItArrives) {
  const auto reddish = [](Rgb p) { return p.red > 150 && p.blue < 110; };
  const auto bluish = [](Rgb p) { return p.blue > 150 && p.red < 110; };
  // A tenth of the box from its top and from its bottom, at its middle.
  const auto top = [&](const Screenshot& screen) {
    return screen.At(client_.x + kCentreX, client_.y + kPictureTop + kPictureBoxHeight / 10);
  };
  const auto bottom = [&](const Screenshot& screen) {
    return screen.At(client_.x + kCentreX, client_.y + kPictureTop + kPictureBoxHeight * 9 / 10);
  };
  const auto whole_transfer = std::chrono::milliseconds(picture_size_ * 1000 / kRate);
  ASSERT_GT(whole_transfer, 4s) << picture_size_ << " bytes";
  Clock::time_point part_seen;
  EXPECT_TRUE(Eventually(
      [&] {
        const Screenshot screen = x_.Capture();
        part_seen = Clock::now();
        return reddish(top(screen)) && !bluish(bottom(screen));
      },
      whole_transfer + 10s))
      << "the top was never drawn without the bottom";
  std::printf(
      "part of the picture seen %lld ms after the start; the whole takes %lld ms at %d B/s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(part_seen - started_).count()),
      static_cast<long long>(whole_transfer.count()), kRate);
  EXPECT_TRUE(Eventually([&] { return bluish(bottom(x_.Capture())); }, whole_transfer + 10s))
      << "the whole picture never showed";
  const Screenshot screen = x_.Capture();
  EXPECT_TRUE(reddish(top(screen)));
}

// A server that accepts the catalogue request and never answers: closing the
// window must not wait for it.
class StalledCatalogueE2e : public ProgramOnDisplay, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ProgramOnDisplay::SetUp();
    if (IsSkipped()) return;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener_, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address_.port)));
    ASSERT_TRUE(Eventually([&] { return bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; },
                           kPortWait))
        << PortTaken();
    ASSERT_EQ(listen(listener_, 4), 0);
  }

  void TearDown() override {
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
  }

  // Takes the program's connection and reads its request, answering nothing.
  std::string StallRequest() {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 10'000) != 1) return {};
    connection_ = accept(listener_, nullptr, nullptr);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd reading{connection_, POLLIN, 0};
      if (poll(&reading, 1, 5'000) != 1) break;
      const ssize_t got = read(connection_, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
  }

  int listener_ = -1;
  int connection_ = -1;
};

TEST_P(StalledCatalogueE2e, ClosingEndsTheProgramAtOnceWithCodeZero) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string request = StallRequest();
  ASSERT_EQ(request.rfind("GET " + address_.file + " ", 0), 0u) << "request: " << request;
  // The worker now waits on the catalogue; the window goes on serving the user.
  x_.Shell("xdotool windowactivate --sync " + main_ + " key " + GetParam());
  EXPECT_EQ(program_.Wait(1s), std::optional<int>(0));
}

// Esc, and openbox's Alt+F4, which sends WM_DELETE_WINDOW.
INSTANTIATE_TEST_SUITE_P(ByKey, StalledCatalogueE2e, ::testing::Values("Escape", "alt+F4"),
                         [](const ::testing::TestParamInfo<const char*>& key) {
                           return std::string(key.param) == "Escape" ? "Esc" : "WindowManagerClose";
                         });

}  // namespace
}  // namespace zl::e2e
