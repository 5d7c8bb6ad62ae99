#include "catalogue/catalogue_retry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
      {"a 300 answer", server_->Url("/_body?status=300&text=not%20a%20catalogue"), "", Kind::kHttpStatus},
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

// The proxy the old network's desktop gave is not asked again on the new one:
// the retry a network change wakes asks the desktop afresh, well within the
// time an answer is otherwise kept.
TEST_F(CatalogueRecovery, AfterANetworkChangeTheOldNetworksProxyIsNotUsed) {
  Serve("/photo/a.png", "picture-a");
  Serve("/photo/down.txt", Document(Url("/photo/a.png"), ""));
  setenv("http_proxy", "http://127.0.0.1:1", 1);  // the old network's proxy, gone with it
  ForgetDesktopProxies();
  const auto context = Context(Url("/photo/down.txt"));
  PlayedWait wait;
  wait.steps = {[] {
    unsetenv("http_proxy");  // the new network has none
    return RetryWait::Wake::kNetworkChanged;
  }};
  StandardErrorCapture error;
  KeepLoadingCatalogue(*context, wait);
  toolkit_.WaitForThreads();
  error.Finish();
  unsetenv("http_proxy");
  ForgetDesktopProxies();
  // Listed on the second attempt, straight after the change.
  EXPECT_EQ(wait.delays, std::vector<milliseconds>{seconds(5)});
  EXPECT_EQ(toolkit_.ListItems(kList).size(), 2u);
}

// Whatever a worker shows beside the failure notice reads whether it stands under
// its lock, and then finds the window saying the same, however the catalogue
// worker shows it and takes it back meanwhile.
TEST_F(CatalogueRecovery, AnotherWorkerFindsTheNoticeFlagAndTheWindowInStep) {
  const auto context = Context(Url("/photo/down.txt"));
  const Text notice = FailureNotice({Kind::kNoConnection, 0, ""});
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  std::atomic<int> out_of_step{0};
  toolkit_.StartThread([&] {
    for (int round = 0; round < kRounds; ++round) ShowCatalogueFailure(*context, round % 2 == 0 ? notice : Text{});
    done = true;
  });
  toolkit_.StartThread([&] {
    while (!done.load()) {
      const std::lock_guard lock(context->failure_notice_mutex);
      const bool shown = context->catalogue_failure_shown;
      if (shown != (toolkit_.ToolTipOf(kList) == notice) ||
          shown != (toolkit_.AccessibleDescriptionOf(kMainPicture) == notice)) {
        ++out_of_step;
      }
    }
  });
  toolkit_.WaitForThreads();
  EXPECT_EQ(out_of_step.load(), 0);
  EXPECT_FALSE(CatalogueFailureShown(*context));  // the last round took it back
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
