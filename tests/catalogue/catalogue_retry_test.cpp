#include "catalogue/catalogue_retry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/process_state.h"
#include "app/window_controls.h"
#include "catalogue/loaders.h"
#include "platform/text/code_page.h"
#include "platform/headless/headless_toolkit.h"
#include "tests/support/test_server.h"
#include "tests/support/standard_error_capture.h"
#include "web/desktop_proxy.h"
#include "web/http_request.h"
#include "web/web_request.h"

namespace zl {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = CatalogueFailure::Kind;

const ControlRef kList = main_window::Control(main_window::kProductList);
const ControlRef kMainPicture = main_window::Control(main_window::kPictureBox);

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(CatalogueRetry, TheBackOffGrowsThenSettlesAtFiveMinutes) {
  const std::pair<int, milliseconds> cases[] = {
      {1, seconds(5)}, {2, seconds(15)}, {3, seconds(60)}, {4, seconds(300)}, {5, seconds(300)}, {50, seconds(300)},
  };
  for (const auto& [failures, delay] : cases) EXPECT_EQ(RetryDelay(failures), delay) << failures;
}

TEST(CatalogueRetry, TheNoticeSaysInAFewWordsWhy) {
  const std::pair<CatalogueFailure, const char*> cases[] = {
      {{Kind::kNoSuchHost, 0, "x"}, "产品列表未能载入：找不到服务器。稍后自动重试。"},
      {{Kind::kNoConnection, 0, "x"}, "产品列表未能载入：连不上服务器。稍后自动重试。"},
      {{Kind::kTimedOut, 0, "x"}, "产品列表未能载入：服务器没有回应。稍后自动重试。"},
      {{Kind::kProxyLogin, 407, "x"}, "产品列表未能载入：代理服务器要求登录。稍后自动重试。"},
      {{Kind::kCertificate, 0, "x"}, "产品列表未能载入：服务器证书不可信。稍后自动重试。"},
      {{Kind::kHttpStatus, 404, "x"}, "产品列表未能载入：服务器回答 404。稍后自动重试。"},
      {{Kind::kNotJson, 0, "x"}, "产品列表未能载入：内容不是产品列表。稍后自动重试。"},
      {{Kind::kOther, 0, "x"}, "产品列表未能载入：网络出错。稍后自动重试。"},
  };
  for (const auto& [failure, notice] : cases) EXPECT_EQ(Utf8FromCp936(FailureNotice(failure)), notice);
}

// A network monitor whose answers the test writes down beforehand.
class ScriptedMonitor final : public NetworkMonitor {
 public:
  explicit ScriptedMonitor(std::deque<bool> changes, std::vector<milliseconds>& asked)
      : changes_(std::move(changes)), asked_(asked) {}
  bool WaitForChange(milliseconds timeout) override {
    asked_.push_back(timeout);
    if (changes_.empty()) return false;
    const bool changed = changes_.front();
    changes_.pop_front();
    return changed;
  }

 private:
  std::deque<bool> changes_;
  std::vector<milliseconds>& asked_;
};

TEST(CatalogueRetry, TheNetworkMonitorCutsTheWaitShortAndIsOpenedOnlyWhenWaiting) {
  struct Case {
    const char* what;
    std::deque<bool> changes;
    RetryWait::Wake wake;
    std::vector<milliseconds> asked;
  };
  const Case cases[] = {
      {"quiet", {false}, RetryWait::Wake::kTimeUp, {seconds(15)}},
      {"one change", {true, false}, RetryWait::Wake::kNetworkChanged, {seconds(15), seconds(1)}},
      {"a burst of changes settles first",
       {true, true, true, false},
       RetryWait::Wake::kNetworkChanged,
       {seconds(15), seconds(1), seconds(1), seconds(1)}},
      {"a storm is waited out for five seconds at most",
       {true, true, true, true, true, true, true, true},
       RetryWait::Wake::kNetworkChanged,
       {seconds(15), seconds(1), seconds(1), seconds(1), seconds(1), seconds(1)}},
  };
  for (const Case& c : cases) {
    std::vector<milliseconds> asked;
    int opened = 0;
    const std::unique_ptr<RetryWait> wait = NetworkRetryWait([&]() -> std::unique_ptr<NetworkMonitor> {
      ++opened;
      return std::make_unique<ScriptedMonitor>(c.changes, asked);
    });
    EXPECT_EQ(opened, 0) << c.what;
    EXPECT_EQ(wait->Wait(seconds(15)), c.wake) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(opened, 1) << c.what;
  }
}

TEST(CatalogueRetry, WithoutANetworkMonitorTheClockAloneWakes) {
  const std::unique_ptr<RetryWait> wait = NetworkRetryWait([] { return std::unique_ptr<NetworkMonitor>(); });
  EXPECT_EQ(wait->Wait(milliseconds(1)), RetryWait::Wake::kTimeUp);
}

// The program's windows on the in-memory toolkit, a local server with a
// Basic-auth forward proxy, and a folder of this test's own to serve from.
class CatalogueRecovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitHttp();
    root_ = new fs::path(fs::temp_directory_path() / ("zl-retry-" + std::to_string(::getpid())));
    fs::create_directories(*root_);
    server_ = new TestServer(TestServerOptions{.root = root_->string(), .proxy_auth = "user:secret"});
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*root_);
    delete root_;
  }

  void SetUp() override {
    folder_ = std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(*root_ / folder_.substr(1) / "photo");
    toolkit_.RegisterWindow(MainWindowDesign(toolkit_, process_, Loaders{}));
    toolkit_.RegisterWindow(PreviewWindowDesign(toolkit_, process_.hover));
    toolkit_.LoadWindow(main_window::kWindow);
  }
  void TearDown() override { toolkit_.WaitForThreads(); }

  void Serve(const std::string& path, std::string_view bytes) {
    std::ofstream(*root_ / (folder_.substr(1) + path), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Url(const std::string& path) const { return server_->Url(folder_ + path); }
  std::unique_ptr<LoaderContext> Context(const std::string& address) {
    return std::make_unique<LoaderContext>(toolkit_, process_.catalogue, ControlsForLoaders(), Text(address));
  }
  // A catalogue of two entries whose pictures are at these addresses.
  static std::string Document(const std::string& first_img, const std::string& second_img) {
    return R"({"data":{"group":[{"name":"甲","url":"","img":")" + first_img + R"(","desc":""},)" +
           R"({"name":"乙","url":"","img":")" + second_img + R"(","desc":""}]}})";
  }

  static inline fs::path* root_ = nullptr;
  static inline TestServer* server_ = nullptr;
  std::string folder_;
  ProcessState process_;
  HeadlessToolkit toolkit_;
};

// A RetryWait that plays the passing of time: each wait is recorded and runs the
// test's step for it (the server coming up, say) instead of sleeping.
class PlayedWait final : public RetryWait {
 public:
  std::vector<std::function<Wake()>> steps;
  std::vector<milliseconds> delays;
  Wake Wait(milliseconds delay) override {
    delays.push_back(delay);
    const std::size_t step = delays.size() - 1;
    return step < steps.size() ? steps[step]() : Wake::kTimeUp;
  }
};

TEST_F(CatalogueRecovery, AFailedCatalogueIsShownTriedAgainAndListedOnceItArrives) {
  const auto context = Context(Url("/photo/down.txt"));
  const Text not_found = FailureNotice({Kind::kHttpStatus, 404, ""});
  PlayedWait wait;
  std::vector<Text> seen_tool_tips, seen_descriptions;
  const auto look = [&] {
    seen_tool_tips.push_back(toolkit_.ToolTipOf(kList));
    seen_descriptions.push_back(toolkit_.AccessibleDescriptionOf(kMainPicture));
  };
  wait.steps = {
      [&] {
        look();
        return RetryWait::Wake::kTimeUp;
      },
      [&] {
        look();
        Serve("/photo/a.png", "picture-a");
        Serve("/photo/down.txt", Document(Url("/photo/a.png"), ""));
        return RetryWait::Wake::kNetworkChanged;
      },
  };
  StandardErrorCapture error;
  KeepLoadingCatalogue(*context, wait);
  toolkit_.WaitForThreads();
  const std::string lines = error.Finish();

  EXPECT_EQ(wait.delays, (std::vector<milliseconds>{seconds(5), seconds(15)}));
  EXPECT_EQ(seen_tool_tips, (std::vector<Text>{not_found, not_found}));
  EXPECT_EQ(seen_descriptions, (std::vector<Text>{not_found, not_found}));
  // As on a first success: the list, the first entry chosen, its picture shown.
  ASSERT_EQ(toolkit_.ListItems(kList).size(), 2u);
  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 0);
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-a"));
  EXPECT_EQ(toolkit_.ToolTipOf(kList), "");
  EXPECT_EQ(toolkit_.AccessibleDescriptionOf(kMainPicture), "");

  const std::string address = Url("/photo/down.txt");
  EXPECT_EQ(lines,
            "zhulan-preview: the catalogue " + address +
                " was not loaded: HTTP status 404 (attempt 1; trying again in 5 s or when the network changes)\n"
                "zhulan-preview: trying the catalogue again: the wait is over\n"
                "zhulan-preview: the catalogue " +
                address +
                " was not loaded: HTTP status 404 (attempt 2; trying again in 15 s or when the network changes)\n"
                "zhulan-preview: trying the catalogue again: the network changed\n"
                "zhulan-preview: the catalogue " +
                address + " was loaded (attempt 3)\n");
}

TEST_F(CatalogueRecovery, EachKindOfFailureIsNamed) {
  Serve("/photo/page.html", "<html>not a catalogue</html>");
  struct Case {
    const char* what;
    std::string address;
    const char* proxy;  // http_proxy for the attempt; empty: none
    Kind kind;
  };
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_->ProxyPort());
  const Case cases[] = {
      {"nothing listens", "http://127.0.0.1:1/photo/down.txt", "", Kind::kNoConnection},
      {"missing", Url("/photo/none.txt"), "", Kind::kHttpStatus},
      {"not JSON", Url("/photo/page.html"), "", Kind::kNotJson},
      {"the desktop's proxy wants a login", Url("/photo/page.html"), proxy.c_str(), Kind::kProxyLogin},
  };
  for (const Case& c : cases) {
    // As the desktop's settings change.
    if (*c.proxy) setenv("http_proxy", c.proxy, 1);
    ForgetDesktopProxies();
    const auto context = Context(c.address);
    const std::optional<CatalogueFailure> failure = TryLoadingCatalogue(*context);
    unsetenv("http_proxy");
    ForgetDesktopProxies();
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->kind, c.kind) << c.what << ": " << failure->detail;
  }
}

// A catalogue of `count` entries named with `prefix` and a number, each with a
// long description, all names the same length.
std::string LongDocument(const std::string& prefix, int count) {
  std::string json = R"({"data":{"group":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ",";
    const std::string number = std::to_string(100 + i);
    json += R"({"name":")" + prefix + number + R"(","url":"","img":"","desc":")" + std::string(100, 'x') + R"("})";
  }
  return json + "]}}";
}

std::vector<Text> NamesOf(const std::string& prefix, int count) {
  std::vector<Text> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(100 + i));
  return names;
}

// A steady line slower than any whole-transfer bound short enough to test
// with: 12 KB at 2 KB/s arrives in 6 s and is listed on the first attempt.
TEST_F(CatalogueRecovery, ASlowButSteadyCatalogueFillsTheList) {
  const std::string document = LongDocument("S", 90);
  ASSERT_GT(document.size(), 12000u);
  Serve("/photo/down.txt", document);
  const auto context = Context(Url("/photo/down.txt") + "?rate=2048");
  const auto start = std::chrono::steady_clock::now();
  const std::optional<CatalogueFailure> failure = TryLoadingCatalogue(*context);
  const auto took = std::chrono::steady_clock::now() - start;
  toolkit_.WaitForThreads();  // the first preview, which uses the context
  ASSERT_FALSE(failure) << failure->detail;
  EXPECT_GE(took, seconds(5));
  std::vector<Text> listed;
  for (const ListItem& item : toolkit_.ListItems(kList)) listed.push_back(item.text);
  EXPECT_EQ(listed, NamesOf("S", 90));
}

// A server whose every response is cut after 2,000 bytes of body: each attempt
// asks only for the rest of what the earlier ones brought, so a 6 KB catalogue
// is whole on the fourth; a file that changed between attempts is fetched anew,
// never spliced onto the old one's start.
TEST_F(CatalogueRecovery, ACutCatalogueIsContinuedWhereItStoppedAndAChangedOneIsNotSpliced) {
  struct Case {
    const char* what;
    const char* validators;
    bool changes;  // the file is replaced after the first attempt
    int attempts;  // the attempt that lists it
  };
  const Case cases[] = {
      {"an ETag", "etag", false, 4},
      {"a modification date", "date", false, 4},
      {"a file changed after the first cut", "etag", true, 5},
  };
  for (const Case& c : cases) {
    const std::string old_document = LongDocument("A", 45);
    const std::string new_document = LongDocument("B", 45);
    ASSERT_EQ(old_document.size(), new_document.size());
    ASSERT_GT(old_document.size(), 6000u);
    ASSERT_LT(old_document.size(), 8000u);
    Serve("/photo/down.txt", old_document);
    const auto context = Context(Url("/photo/down.txt") + "?ranges=1&cut_after=2000&validators=" + c.validators);
    int listed_at = 0;
    for (int attempt = 1; attempt <= 8 && listed_at == 0; ++attempt) {
      if (!TryLoadingCatalogue(*context)) listed_at = attempt;
      if (attempt == 1 && c.changes) Serve("/photo/down.txt", new_document);
    }
    toolkit_.WaitForThreads();
    EXPECT_EQ(listed_at, c.attempts) << c.what;
    std::vector<Text> listed;
    for (const ListItem& item : toolkit_.ListItems(kList)) listed.push_back(item.text);
    EXPECT_EQ(listed, NamesOf(c.changes ? "B" : "A", 45)) << c.what;
    const std::string last_request =
        TextFromBytes(WebRequest({.url = server_->Url("/_headers?path=" + folder_ + "/photo/down.txt")}));
    EXPECT_NE(last_request.find("Range: bytes=6000-"), std::string::npos) << c.what << "\n" << last_request;
    EXPECT_NE(last_request.find("If-Range: "), std::string::npos) << c.what;
  }
}

// The picture box of a second choice whose picture takes 400 ms: cleared first
// when the box may wait less than that for it, never when it may wait longer.
TEST_F(CatalogueRecovery, ALatePictureClearsTheBoxAQuickOneReplacesTheOldOneAtOnce) {
  Serve("/photo/a.png", "picture-a");
  const std::string late = server_->Url("/_body?text=picture-b&delay_ms=400");
  Serve("/photo/down.txt", Document(Url("/photo/a.png"), late));
  struct Case {
    const char* what;
    milliseconds stale_after;
    std::vector<Bytes> pictures_set;
  };
  const Case cases[] = {
      {"late", milliseconds(0), {BytesOf("picture-a"), Bytes{}, BytesOf("picture-b")}},
      {"in time", std::chrono::hours(1), {BytesOf("picture-a"), BytesOf("picture-b")}},
  };
  for (const Case& c : cases) {
    HeadlessToolkit toolkit;
    toolkit.RegisterWindow(MainWindowDesign(toolkit, process_, Loaders{}));
    toolkit.RegisterWindow(PreviewWindowDesign(toolkit, process_.hover));
    toolkit.LoadWindow(main_window::kWindow);
    LoaderContext context(toolkit, process_.catalogue, ControlsForLoaders(), Text(Url("/photo/down.txt")));
    context.stale_picture_after = std::chrono::hours(1);  // the first picture: no question
    ASSERT_FALSE(TryLoadingCatalogue(context)) << c.what;
    toolkit.WaitForThreads();
    context.stale_picture_after = c.stale_after;
    toolkit.SetInt(kList, Property::kCurrentItem, 1);
    LoadPreview(context, 1);
    toolkit.WaitForThreads();
    EXPECT_EQ(toolkit.PicturesSetOn(kMainPicture), c.pictures_set) << c.what;
  }
}

}  // namespace
}  // namespace zl
