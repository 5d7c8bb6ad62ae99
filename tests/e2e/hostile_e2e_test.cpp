// The real program against a hostile catalogue server on 127.0.0.1, on an Xvfb
// display with openbox. Whatever the server sends, the program must stay
// responsive (its list, its picture box and the timer behind the hover preview
// keep working), must not crash, must keep its memory bounded, and Esc must
// still end it with code 0 within a second.

#include <gtest/gtest.h>
#include <sys/types.h>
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
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Resident memory above these is taken as unbounded growth: the program's, and
// the display server's for the program's windows.
constexpr long kPeakLimitKb = 1536L * 1024;
constexpr long kDisplayPeakLimitKb = 512L * 1024;
// How long the program is left at its work after the hostile part has begun.
constexpr auto kWork = 2s;

enum class Kind {
  kCatalogueRefused,  // the catalogue never loads: the list keeps its own item
  kCatalogueLoads,    // hostile in size or headers, yet a catalogue: it lists
  kPicture,           // entries 1 and 3 name a hostile picture
  kPictureAddress,    // entries 1 and 3 have a hostile picture address
  kDownloadAddress,   // every entry's download address is hostile
  kEndlessPictures,   // entries 1 and 2 name endless pictures, chosen in turn
};

struct Case {
  const char* name;  // as the server knows it
  Kind kind;
  // How long the catalogue may take to list; the first picture follows it.
  std::chrono::seconds listing = 10s;
  // The address names something the hidden browser offers to save.
  bool save_prompt = false;
  // The program's peak resident memory must stay below this.
  long peak_limit_kb = kPeakLimitKb;
  // The address fails, and the download window says so.
  bool fails_visibly = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string TestName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

bool IsMagenta(Rgb p) { return p.red > 220 && p.green < 40 && p.blue > 220; }
bool IsGreen(Rgb p) { return p.green > 150 && p.red < 40 && p.blue < 40; }

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// The peak resident memory of a process, in KB, or -1 when it cannot be read.
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// What a user would find saved: files outside the hidden folders of home.
std::string VisibleFiles(const std::string& folder) {
  std::string found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename().string().front() == '.') {
      it.disable_recursion_pending();
      continue;
    }
    found += it->path().string() + "\n";
  }
  return found;
}

class HostileE2e : public ::testing::TestWithParam<Case> {
 protected:
  HostileE2e() : x_(true), log_(x_.Scratch("server.txt")), output_(x_.Scratch("program.txt")) {}

  void SetUp() override {
    // The program's catalogue address is fixed when it is built.
    const std::string url = ZL_E2E_CATALOGUE_URL;
    std::smatch address;
    if (!std::regex_match(url, address, std::regex(R"(http://127\.0\.0\.1:(\d+)/photo/down\.txt)"))) {
      GTEST_SKIP() << "the program was built for a catalogue elsewhere: " << url;
    }
    const std::string port = address[1];
    server_ = StartedProcess(
        x_.Spawn({"python3", "-u", ZL_HOSTILE_SERVER, port, GetParam().name, ZL_PICTURE_FIXTURES}, log_));
    ASSERT_TRUE(WaitForText(log_, "\n", 10s)) << "the hostile server did not start";
    ASSERT_NE(ReadFile(log_).find("listening"), std::string::npos)
        << "port " << port << " of the program's catalogue address is taken; free it and run again.\n"
        << ReadFile(log_);

    // Its messages go to the file too, to be looked through at the end.
    program_ = StartedProcess(x_.Spawn({"sh", "-c", std::string("exec ") + ZL_E2E_MAIN_PROGRAM + " 2>&1"}, output_));
    main_ = x_.FindWindow(kCaption, 10s);
    ASSERT_FALSE(main_.empty()) << "no main window";
    client_ = x_.ClientGeometry(main_);
    std::printf("[ case     ] %s\n", GetParam().name);
  }

  void TearDown() override {
    if (program_.pid() > 0) std::printf("[ output   ] %s\n", ReadFile(output_).c_str());
  }

  std::string ServerLog() const { return ReadFile(log_); }
  bool Served(const std::string& line, std::chrono::milliseconds timeout) const {
    return WaitForText(log_, line + "\n", timeout);
  }

  Rgb Centre() const { return x_.Capture().At(client_.x + kCentreX, client_.y + kCentreY); }
  bool Shows(bool (*colour)(Rgb), std::chrono::milliseconds timeout) const {
    return Eventually([&] { return colour(Centre()); }, timeout);
  }

  void Pointer(int x, int y) const {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + x) + " " + std::to_string(client_.y + y));
  }
  void Click(int x, int y) const {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + x) + " " + std::to_string(client_.y + y) + " click 1");
  }
  // A wheel turn on the list chooses the next (5) or the previous (4) item.
  void Wheel(int button) const {
    x_.Shell("xdotool mousemove " + std::to_string(client_.x + kListX) + " " + std::to_string(client_.y + kListY) +
             " click " + std::to_string(button));
  }

  // The program's visible windows, MainWindow's included.
  std::vector<std::string> Windows() const {
    std::istringstream ids(
        x_.Shell("xdotool search --onlyvisible --pid " + std::to_string(program_.pid()) + " 2>/dev/null"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
  }
  std::vector<std::string> AllWindows() const {
    std::istringstream ids(x_.Shell("xdotool search --onlyvisible --name '' 2>/dev/null"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
  }

  bool Alive() {
    if (const std::optional<int> code = program_.Wait(0ms)) ended_ = *code;
    return program_.pid() > 0;
  }

  // The user-interface thread answers input: a click opens the list's
  // drop-down, which Esc closes again.
  void ExpectListOpens() {
    const std::size_t before = AllWindows().size();
    Click(kListX, kListY);
    const bool opened = Eventually([&] { return AllWindows().size() > before; }, 5s);
    EXPECT_TRUE(opened) << "the list did not open on a click";
    if (!opened) return;
    x_.Shell("xdotool key Escape");
    EXPECT_TRUE(Eventually([&] { return AllWindows().size() == before; }, 3s)) << "the list stayed open";
  }

  // The list shows the catalogue's first entry, "第一款", whose three glyphs end
  // well before the design-time item's "竹岚截图助手 2.0" would: once it does,
  // the list is filled and its first item chosen.
  bool ListShowsTheFirstEntry(std::chrono::milliseconds timeout) const {
    const auto dark = [&](const Screenshot& shot, int left, int width) {
      return shot.CountDark(client_.x + left, client_.y + 11, width, 21, 110);
    };
    const Screenshot shot = x_.CaptureWhen(
        [&](const Screenshot& screen) { return dark(screen, 12, 60) > 50 && dark(screen, 90, 160) == 0; }, timeout);
    return dark(shot, 12, 60) > 50 && dark(shot, 90, 160) == 0;
  }

  // The list chooses the second entry and its picture shows.
  void ExpectSecondEntryShows() {
    Wheel(5);
    EXPECT_TRUE(Shows(IsMagenta, 5s)) << "the second entry's picture never showed";
  }

  // The timer still ticks: it shows the hover preview of a rested pointer and
  // hides it once the pointer has left.
  void ExpectHoverPreview() {
    const std::size_t before = Windows().size();
    Pointer(kRestX - 2, kRestY - 2);
    Pointer(kRestX, kRestY);
    EXPECT_TRUE(Eventually([&] { return Windows().size() > before; }, 3s)) << "the preview never showed";
    x_.Shell("xdotool mousemove 2 2");
    EXPECT_TRUE(Eventually([&] { return Windows().size() == before; }, 3s)) << "the preview stayed";
  }

  // Still running, within the memory bound; then Esc ends it with code 0
  // within a second.
  void ExpectAliveAndEscEnds() {
    ASSERT_TRUE(Alive()) << "the program ended by itself with " << ended_;
    const long peak = PeakResidentKb(program_.pid());
    const long display_peak = x_.DisplayServerPeakKb();
    std::printf("[ peak rss ] %s: %.1f MiB, display server %.1f MiB\n", GetParam().name,
                static_cast<double>(peak) / 1024.0, static_cast<double>(display_peak) / 1024.0);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, GetParam().peak_limit_kb);
    EXPECT_GT(display_peak, 0) << "no Xvfb of this test found";
    EXPECT_LT(display_peak, kDisplayPeakLimitKb);

    x_.Shell("xdotool windowactivate --sync " + main_);
    const auto pressed = Clock::now();
    x_.Shell("xdotool key Escape");
    const std::optional<int> code = program_.Wait(1s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
    if (code) {
      std::printf("[ esc      ] %s: ended with %d after %lld ms\n", GetParam().name, *code,
                  static_cast<long long>(took.count()));
    }
    EXPECT_EQ(code, std::optional<int>(0)) << "Esc did not end the program with code 0 within a second";

    const std::string output = ReadFile(output_);
    for (const char* fault : {"CRITICAL", "runtime error", "Sanitizer", "Segmentation", "core dumped"}) {
      EXPECT_EQ(output.find(fault), std::string::npos) << "the program reported:\n" << output;
    }
  }

  XSession x_;
  std::string log_;
  std::string output_;
  StartedProcess server_;
  StartedProcess program_;
  std::string main_;
  Geometry client_;
  int ended_ = 0;
};

TEST_P(HostileE2e, StaysResponsiveAndBoundedAndEndsOnEsc) {
  const Case& hostile = GetParam();
  const std::string name = hostile.name;
  switch (hostile.kind) {
    case Kind::kCatalogueRefused: {
      ASSERT_TRUE(Served("GET /photo/down.txt", 5s)) << "the catalogue was never asked for";
      if (name == "endless-catalogue") {
        // The body cap makes the program give up rather than keep it all.
        EXPECT_TRUE(Served("gone /photo/down.txt", 20s)) << "the endless catalogue was never dropped";
      }
      std::this_thread::sleep_for(kWork);
      ExpectListOpens();
      if (name == "redirect-loop") {
        const int hops = CountLines(ServerLog(), "GET /photo/hop");
        std::printf("[ redirects] %d followed\n", hops);
        EXPECT_GT(hops, 0);
        EXPECT_LE(hops, 10) << "the redirect loop was followed without a bound";
      }
      // Nothing was listed: the picture box stays empty.
      EXPECT_FALSE(IsGreen(Centre()) || IsMagenta(Centre()));
      if (name != "trickle-catalogue") {  // still arriving, so not failed yet
        // One line on standard error says why, for a maker at a terminal.
        const std::string line =
            "zhulan-preview: the catalogue " + std::string(ZL_E2E_CATALOGUE_URL) + " was not loaded: ";
        EXPECT_TRUE(Eventually([&] { return ReadFile(output_).find(line) != std::string::npos; }, 5s))
            << "no line on standard error";
        const std::string output = ReadFile(output_);
        EXPECT_EQ(CountLines(output, line), 1) << output;
        const std::size_t at = output.find(line);
        if (at != std::string::npos) {
          std::printf("[ stderr   ] %s\n", output.substr(at, output.find('\n', at) - at).c_str());
        }
      }
      break;
    }
    case Kind::kCatalogueLoads: {
      ASSERT_TRUE(Served("GET /photo/down.txt", 5s)) << "the catalogue was never asked for";
      std::this_thread::sleep_for(kWork);
      ExpectListOpens();
      EXPECT_TRUE(Shows(IsGreen, hostile.listing)) << "the first entry's picture never showed";
      ExpectSecondEntryShows();
      ExpectHoverPreview();
      break;
    }
    case Kind::kPicture:
    case Kind::kPictureAddress: {
      const bool served = hostile.kind == Kind::kPicture;
      ASSERT_TRUE(Served(served ? "GET /photo/hostile" : "GET /photo/down.txt", 10s))
          << "the hostile part was never asked for";
      std::this_thread::sleep_for(kWork);
      ExpectSecondEntryShows();
      ExpectHoverPreview();
      // The third entry's hostile picture, measured by the hover as well.
      Wheel(5);
      if (served) {
        EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "GET /photo/hostile") >= 2; }, 5s));
      }
      EXPECT_TRUE(Eventually([&] { return !IsMagenta(Centre()); }, 5s)) << "the hostile picture left the old one";
      const std::size_t before = Windows().size();
      Pointer(kRestX - 2, kRestY - 2);
      Pointer(kRestX, kRestY);
      std::this_thread::sleep_for(500ms);
      x_.Shell("xdotool mousemove 2 2");
      if (!Eventually([&] { return Windows().size() == before; }, 1s)) {
        // A header that claims a huge size gives a preview that big, empty, under
        // the pointer wherever it goes; a key hides it at once.
        const std::vector<std::string> shown = Windows();
        const Geometry preview = x_.ClientGeometry(shown.empty() ? main_ : shown.back());
        std::printf("[ preview  ] %s: an empty preview of %d x %d covers the pointer\n", name.c_str(), preview.width,
                    preview.height);
        x_.Shell("xdotool key a");
        EXPECT_TRUE(Eventually([&] { return Windows().size() == before; }, 2s)) << "a key did not hide the preview";
      }
      // Back to the second entry: the list and the picture box still work.
      Wheel(4);
      EXPECT_TRUE(Shows(IsMagenta, 5s)) << "the second entry's picture never came back";
      break;
    }
    case Kind::kDownloadAddress: {
      ASSERT_TRUE(Shows(IsGreen, 10s)) << "the first entry's picture never showed";
      ExpectSecondEntryShows();
      const std::vector<std::string> before = AllWindows();
      const std::string files = VisibleFiles(x_.Scratch(""));
      Click(kButtonX, kButtonY);
      std::this_thread::sleep_for(kWork);
      const std::string prompt = x_.FindWindow("^另存为$", 0ms);
      if (hostile.save_prompt && !prompt.empty()) {
        // The browser's own question; answered no.
        std::printf("[ prompt   ] %s: the browser offered to save it; cancelled\n", name.c_str());
        x_.Shell("xdotool windowactivate --sync " + prompt + " key Escape");
        EXPECT_TRUE(Eventually([&] { return AllWindows() == before; }, 3s)) << "the save prompt stayed";
      }
      if (hostile.fails_visibly) {
        const std::string failed = x_.FindWindow("^下载失败$", 10s);
        EXPECT_FALSE(failed.empty()) << "the failed download was not shown";
        if (!failed.empty()) x_.Shell("xdotool windowactivate --sync " + failed + " key Escape");
        EXPECT_TRUE(Eventually([&] { return AllWindows() == before; }, 3s)) << "the failure window stayed";
      }
      EXPECT_EQ(AllWindows(), before) << "a window opened";
      EXPECT_EQ(VisibleFiles(x_.Scratch("")), files) << "a file was saved";
      std::printf("[ script   ] %s\n", ServerLog().find("GET /photo/js-ran") != std::string::npos
                                           ? "the javascript: address ran in the hidden browser"
                                           : "no script ran");
      ExpectHoverPreview();
      break;
    }
    case Kind::kEndlessPictures: {
      // The first entry's endless picture is on its way; four quick choices
      // leave it and the next three behind. Each left download must stop, and
      // the latest one ends at the body cap.
      ASSERT_TRUE(Served("GET /photo/endless-a", 10s)) << "the first picture was never asked for";
      // The wheel turns a filled list: the first picture is asked for while the
      // list fills.
      ASSERT_TRUE(ListShowsTheFirstEntry(10s)) << "the list never showed the first entry";
      // Each choice once its picture is asked for: as fast as the program takes
      // them, so the downloads overlap however fast the machine and the loopback.
      int asked = 1;
      for (const int button : {5, 4, 5, 4}) {
        Wheel(button);
        ++asked;
        EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "GET /photo/endless-") >= asked; }, 5s))
            << "choice " << asked << " did not ask for its picture:\n"
            << ServerLog();
      }
      EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "GET /photo/endless-") >= 5; }, 5s))
          << "not every choice asked for its picture:\n"
          << ServerLog();
      EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "gone /photo/endless-") >= 4; }, 5s))
          << "the left downloads ran on:\n"
          << ServerLog();
      // The latest download, left to run, ends at the cap.
      EXPECT_TRUE(Eventually([&] { return CountLines(ServerLog(), "gone /photo/endless-") >= 5; }, 30s))
          << "the latest download never ended:\n"
          << ServerLog();
      std::printf("[ abandoned] %d of %d picture downloads ended early or at the cap\n",
                  CountLines(ServerLog(), "gone /photo/endless-"), CountLines(ServerLog(), "GET /photo/endless-"));
      ExpectListOpens();
      // The third entry, a good picture, still shows.
      Wheel(5);
      Wheel(5);
      EXPECT_TRUE(Shows(IsMagenta, 5s)) << "the third entry's picture never showed";
      break;
    }
  }
  ExpectAliveAndEscEnds();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileE2e,
                         ::testing::Values(Case{"entries-100000", Kind::kCatalogueLoads, 60s},
                                           Case{"nested-100000", Kind::kCatalogueRefused},
                                           Case{"catalogue-50mb", Kind::kCatalogueLoads},
                                           Case{"endless-catalogue", Kind::kCatalogueRefused},
                                           Case{"trickle-catalogue", Kind::kCatalogueRefused},
                                           Case{"redirect-loop", Kind::kCatalogueRefused},
                                           Case{"set-cookie-10000", Kind::kCatalogueLoads}),
                         TestName);

INSTANTIATE_TEST_SUITE_P(Picture, HostileE2e,
                         ::testing::Values(Case{"huge-header", Kind::kPicture}, Case{"gif-5000-frames", Kind::kPicture},
                                           Case{"gif-5000-frames-large-screen", Kind::kPicture},
                                           Case{"truncated-png", Kind::kPicture},
                                           Case{"truncated-jpeg", Kind::kPicture},
                                           Case{"truncated-gif", Kind::kPicture}, Case{"garbage", Kind::kPicture},
                                           Case{"garbage-after-bm", Kind::kPicture}, Case{"dev-zero", Kind::kPicture}),
                         TestName);

// Four quick choices between two endless pictures, one announcing 250 MiB: the
// downloads left behind stop, and all picture bodies together stay within their
// budget, so memory stays bounded however fast the server sends.
INSTANTIATE_TEST_SUITE_P(Abandoned, HostileE2e,
                         ::testing::Values(Case{"endless-pictures", Kind::kEndlessPictures, 10s, false, 400L * 1024}),
                         TestName);

INSTANTIATE_TEST_SUITE_P(Address, HostileE2e,
                         ::testing::Values(Case{"img-file", Kind::kPictureAddress},
                                           Case{"img-javascript", Kind::kPictureAddress},
                                           Case{"img-100kb", Kind::kPictureAddress},
                                           Case{"url-file", Kind::kDownloadAddress, 10s, true},
                                           Case{"url-javascript", Kind::kDownloadAddress},
                                           Case{"url-100kb", Kind::kDownloadAddress, 10s, false, kPeakLimitKb, true}),
                         TestName);

}  // namespace
}  // namespace zl::e2e
