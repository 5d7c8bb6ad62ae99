#include "catalogue/catalogue_retry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <utility>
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

// A thousand clients that failed together: from the first retry on their waits
// spread over seconds, grow step by step, and stay between 5 s and 5 minutes.
TEST(CatalogueRetry, TheBackOffGrowsSpreadsAndStaysBounded) {
  constexpr int kClients = 1000;
  constexpr int kSteps = 12;
  std::vector<std::vector<milliseconds>> waits(kSteps);
  for (int client = 0; client < kClients; ++client) {
    RetryBackOff back_off(static_cast<std::uint64_t>(client));
    for (int step = 0; step < kSteps; ++step) waits[step].push_back(back_off.Next());
  }
  const auto mean = [](const std::vector<milliseconds>& of) {
    milliseconds total{0};
    for (const milliseconds wait : of) total += wait;
    return total / static_cast<long long>(of.size());
  };
  for (int step = 0; step < kSteps; ++step) {
    const auto [shortest, longest] = std::minmax_element(waits[step].begin(), waits[step].end());
    EXPECT_GE(*shortest, seconds(5)) << step;
    EXPECT_LE(*longest, seconds(300)) << step;
    // Spread over most of their range, not bunched in one second.
    EXPECT_GT(*longest - *shortest, step == 0 ? seconds(8) : seconds(20)) << step;
  }
  EXPECT_LT(mean(waits[0]), seconds(12));
  EXPECT_GT(mean(waits[1]), mean(waits[0]) * 3 / 2);
  EXPECT_GT(mean(waits[2]), mean(waits[1]) * 3 / 2);
  EXPECT_GT(mean(waits[kSteps - 1]), seconds(100));
  // The same seed draws the same waits; another seed, others.
  RetryBackOff a(5), b(5), c(6);
  const milliseconds first = a.Next();
  EXPECT_EQ(first, b.Next());
  EXPECT_NE(std::vector<milliseconds>({first, a.Next(), a.Next()}),
            std::vector<milliseconds>({c.Next(), c.Next(), c.Next()}));
}

TEST(CatalogueRetry, ARetryAfterIsHonouredWithinBoundsAndSpread) {
  struct Case {
    seconds asked;
    milliseconds least, most;
  };
  const Case cases[] = {
      {seconds(120), seconds(120), seconds(180)},
      {seconds(0), seconds(5), seconds(10)},
      {seconds(1), seconds(5), seconds(10)},
      {std::chrono::hours(240), seconds(3600), seconds(5400)},
  };
  for (const Case& c : cases) {
    std::vector<milliseconds> drawn;
    for (std::uint64_t seed = 0; seed < 200; ++seed) drawn.push_back(RetryBackOff(seed).Next(c.asked));
    const auto [shortest, longest] = std::minmax_element(drawn.begin(), drawn.end());
    EXPECT_GE(*shortest, c.least) << c.asked.count();
    EXPECT_LE(*longest, c.most) << c.asked.count();
    EXPECT_GT(*longest - *shortest, (c.most - c.least) / 2) << c.asked.count();
  }
  // Afterwards the back-off goes on from what the server asked, within its cap.
  RetryBackOff back_off(1);
  back_off.Next(std::chrono::hours(1));
  const milliseconds next = back_off.Next();
  EXPECT_GE(next, seconds(5));
  EXPECT_LE(next, seconds(300));
}

TEST(CatalogueRetry, RetryAfterReadsSecondsOrAnHttpDate) {
  using std::chrono::system_clock;
  const system_clock::time_point date = system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::pair<const char*, std::optional<seconds>> cases[] = {
      {"120", seconds(120)},
      {" 7 ", seconds(7)},
      {"0", seconds(0)},
      {"99999999999999999999999", seconds(3600)},
      {"Sun, 06 Nov 1994 08:51:37 GMT", seconds(120)},
      {"Sun, 06 Nov 1994 08:48:37 GMT", seconds(0)},
      {"Sun, 06 Foo 1994 08:51:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, wait] : cases) EXPECT_EQ(ParseRetryAfter(text, date), wait) << text;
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

// A clock the test plays: sleeping moves it on at once.
class PlayedClock final : public RetryClock {
 public:
  TimePoint Now() override { return now; }
  void Sleep(milliseconds delay) override { now += delay; }
  milliseconds Since(TimePoint start) const { return std::chrono::duration_cast<milliseconds>(now - start); }
  TimePoint now{std::chrono::hours(1)};
};

// A network monitor on the played clock that changes at the times written
// down, counted from the clock's start; changes while nobody waited end the
// next wait at once, as one (as GIO's monitor does). `at` runs once the
// played time passes it.
class PlayedMonitor final : public NetworkMonitor {
 public:
  PlayedMonitor(PlayedClock& clock, std::deque<milliseconds> changes, milliseconds at = {},
                std::function<void()> then = {})
      : clock_(clock), start_(clock.now), changes_(std::move(changes)), at_(at), then_(std::move(then)) {}
  bool WaitForChange(milliseconds timeout) override {
    const RetryClock::TimePoint until = clock_.now + timeout;
    bool changed = false;
    if (!changes_.empty() && start_ + changes_.front() <= until) {
      clock_.now = std::max(clock_.now, start_ + changes_.front());
      while (!changes_.empty() && start_ + changes_.front() <= clock_.now) changes_.pop_front();
      changed = true;
    } else {
      clock_.now = until;
    }
    if (then_ && clock_.now >= start_ + at_) std::exchange(then_, {})();
    return changed;
  }

 private:
  PlayedClock& clock_;
  const RetryClock::TimePoint start_;
  std::deque<milliseconds> changes_;
  milliseconds at_;
  std::function<void()> then_;
};

TEST(CatalogueRetry, AChangeWakesTheWaitOnlyAfterASecondOfQuietAndNeverSoonerThanFiveSeconds) {
  using ms = milliseconds;
  struct Case {
    const char* what;
    std::deque<ms> changes;
    RetryWait::Wake wake;
    ms woken_after;
  };
  std::deque<ms> storm;
  for (ms t(7000); t < ms(30000); t += ms(200)) storm.push_back(t);
  const Case cases[] = {
      {"quiet", {}, RetryWait::Wake::kTimeUp, seconds(15)},
      {"one change", {ms(7000)}, RetryWait::Wake::kNetworkChanged, ms(8000)},
      {"a burst settles first", {ms(7000), ms(7300), ms(7600)}, RetryWait::Wake::kNetworkChanged, ms(8600)},
      {"a change just after the attempt", {ms(1000)}, RetryWait::Wake::kNetworkChanged, ms(5000)},
      {"a storm outlasting the wait", storm, RetryWait::Wake::kNetworkChanged, seconds(15)},
  };
  for (const Case& c : cases) {
    PlayedClock clock;
    const RetryClock::TimePoint start = clock.now;
    int opened = 0;
    const std::unique_ptr<RetryWait> wait = NetworkRetryWait(
        [&]() -> std::unique_ptr<NetworkMonitor> {
          ++opened;
          return std::make_unique<PlayedMonitor>(clock, c.changes);
        },
        clock);
    EXPECT_EQ(opened, 0) << c.what;
    EXPECT_EQ(wait->Wait(seconds(15)), c.wake) << c.what;
    EXPECT_EQ(clock.Since(start), c.woken_after) << c.what;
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
  std::vector<Text> seen_tool_tips, seen_descriptions, seen_items;
  const auto look = [&] {
    seen_tool_tips.push_back(toolkit_.ToolTipOf(kList));
    seen_descriptions.push_back(toolkit_.AccessibleDescriptionOf(kMainPicture));
    // What the closed list shows: its chosen item.
    const std::vector<ListItem> items = toolkit_.ListItems(kList);
    const int chosen = toolkit_.GetInt(kList, Property::kCurrentItem);
    seen_items.push_back(items.size() == 1 && chosen == 0 ? items[0].text : Text("<not one chosen item>"));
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
  KeepLoadingCatalogue(*context, wait, RetryBackOff(11));
  toolkit_.WaitForThreads();
  const std::string lines = error.Finish();

  // The waits the policy draws with that seed.
  RetryBackOff twin(11);
  const milliseconds first_wait = twin.Next(), second_wait = twin.Next();
  const auto in_seconds = [](milliseconds delay) {
    return std::to_string(std::chrono::duration_cast<seconds>(delay).count()) + " s";
  };
  EXPECT_EQ(wait.delays, (std::vector<milliseconds>{first_wait, second_wait}));
  EXPECT_EQ(seen_tool_tips, (std::vector<Text>{not_found, not_found}));
  EXPECT_EQ(seen_descriptions, (std::vector<Text>{not_found, not_found}));
  const Text in_list = FailureInList({Kind::kHttpStatus, 404, ""});
  EXPECT_EQ(Utf8FromCp936(in_list), "服务器回答 404。稍后自动重试。");
  EXPECT_EQ(seen_items, (std::vector<Text>{in_list, in_list}));
  // As on a first success: the list, the first entry chosen, its picture shown.
  ASSERT_EQ(toolkit_.ListItems(kList).size(), 2u);
  EXPECT_EQ(toolkit_.GetInt(kList, Property::kCurrentItem), 0);
  EXPECT_EQ(toolkit_.GetBytes(kMainPicture, Property::kPicture), BytesOf("picture-a"));
  EXPECT_EQ(toolkit_.ToolTipOf(kList), "");
  EXPECT_EQ(toolkit_.AccessibleDescriptionOf(kMainPicture), "");

  const std::string address = Url("/photo/down.txt");
  EXPECT_EQ(lines, "zhulan-preview: the catalogue " + address +
                       " was not loaded: HTTP status 404 (attempt 1; trying again in " + in_seconds(first_wait) +
                       " or when the network changes)\n"
                       "zhulan-preview: trying the catalogue again: the wait is over\n"
                       "zhulan-preview: the catalogue " +
                       address + " was not loaded: HTTP status 404 (attempt 2; trying again in " +
                       in_seconds(second_wait) +
                       " or when the network changes)\n"
                       "zhulan-preview: trying the catalogue again: the network changed\n"
                       "zhulan-preview: the catalogue " +
                       address + " was loaded (attempt 3)\n");
}

// A catalogue that lists nothing says so where a failure does, and is asked
// again; the user choosing the notice leaves it standing.
TEST_F(CatalogueRecovery, AnEmptyCatalogueSaysSoAndIsTriedAgain) {
  Serve("/photo/down.txt", R"({"data":{"group":[]}})");
  const auto context = Context(Url("/photo/down.txt"));
  const Text empty = FailureNotice({Kind::kEmpty, 0, ""});
  EXPECT_EQ(Utf8FromCp936(empty), "产品列表是空的。稍后自动重试。");
  PlayedWait wait;
  std::vector<ListItem> items;
  Text tool_tip, description;
  wait.steps = {[&] {
    LoadPreview(*context, 0);  // the user chooses the notice
    items = toolkit_.ListItems(kList);
    tool_tip = toolkit_.ToolTipOf(kList);
    description = toolkit_.AccessibleDescriptionOf(kMainPicture);
    Serve("/photo/down.txt", Document("", ""));
    return RetryWait::Wake::kTimeUp;
  }};
  StandardErrorCapture error;
  KeepLoadingCatalogue(*context, wait, RetryBackOff(1));
  toolkit_.WaitForThreads();
  const std::string lines = error.Finish();
  EXPECT_EQ(items, (std::vector<ListItem>{{empty, -1}}));
  EXPECT_EQ(tool_tip, empty);
  EXPECT_EQ(description, empty);
  EXPECT_NE(lines.find(" was not loaded: it lists no products (no named entry in data.group) (attempt 1;"),
            std::string::npos)
      << lines;
  EXPECT_EQ(toolkit_.ListItems(kList).size(), 2u);
  EXPECT_EQ(toolkit_.ToolTipOf(kList), "");
}

// A server that answers 503 with Retry-After is next asked no sooner than it said.
TEST_F(CatalogueRecovery, TheServersRetryAfterSetsTheWait) {
  Serve("/photo/down.txt", Document("", ""));
  const auto context = Context(Url("/photo/down.txt") + "?busy=1&retry_after=120");
  PlayedWait wait;
  StandardErrorCapture error;
  KeepLoadingCatalogue(*context, wait, RetryBackOff(3));
  toolkit_.WaitForThreads();
  EXPECT_NE(error.Finish().find("HTTP status 503"), std::string::npos);
  ASSERT_EQ(wait.delays.size(), 1u);
  EXPECT_GE(wait.delays[0], seconds(120));
  EXPECT_LE(wait.delays[0], seconds(180));
  EXPECT_EQ(toolkit_.ListItems(kList).size(), 2u);
}

// The played times at which the waits it wraps ended: when the attempts after them began.
class TimedWait final : public RetryWait {
 public:
  TimedWait(RetryWait& wait, PlayedClock& clock) : wait_(wait), clock_(clock) {}
  Wake Wait(milliseconds delay) override {
    const Wake wake = wait_.Wait(delay);
    ended.push_back(clock_.now);
    return wake;
  }
  std::vector<RetryClock::TimePoint> ended;

 private:
  RetryWait& wait_;
  PlayedClock& clock_;
};

// 100 network changes in 20 s while the catalogue's server is down, in three
// rhythms: the attempts they bring, up to a second after the last change, are
// at most 8 (the first attempt's included).
TEST_F(CatalogueRecovery, AStormOfNetworkChangesBringsFewAttempts) {
  using ms = milliseconds;
  std::deque<ms> even, bursts, scattered;
  for (int i = 0; i < 100; ++i) even.push_back(ms(200 * i + 100));
  // Ten bursts of ten changes in half a second, each followed by 1.5 s of quiet.
  for (int i = 0; i < 100; ++i) bursts.push_back(ms(2000 * (i / 10) + 50 * (i % 10)));
  std::mt19937 random(37);
  for (int i = 0; i < 100; ++i) scattered.push_back(ms(std::uniform_int_distribution<int>(0, 19999)(random)));
  std::sort(scattered.begin(), scattered.end());
  const std::pair<const char*, std::deque<ms>> rhythms[] = {
      {"every 0.2 s", even}, {"bursts", bursts}, {"scattered", scattered}};
  for (const auto& [what, changes] : rhythms) {
    SCOPED_TRACE(what);
    const std::string path = std::string("/photo/storm-") +
                             (what[0] == 'e'   ? "even"
                              : what[0] == 'b' ? "bursts"
                                               : "scattered") +
                             ".txt";
    const auto context = Context(Url(path));
    PlayedClock clock;
    const RetryClock::TimePoint start = clock.now;
    // The server comes back a minute after the storm began, which ends the loader.
    const std::unique_ptr<RetryWait> network = NetworkRetryWait(
        [&]() -> std::unique_ptr<NetworkMonitor> {
          return std::make_unique<PlayedMonitor>(clock, changes, seconds(60), [&] { Serve(path, Document("", "")); });
        },
        clock);
    TimedWait wait(*network, clock);
    StandardErrorCapture error;
    KeepLoadingCatalogue(*context, wait);
    toolkit_.WaitForThreads();
    error.Finish();
    const auto storm_over = start + changes.back() + kQuietAfterChange;
    const auto during = std::count_if(wait.ended.begin(), wait.ended.end(), [&](auto t) { return t <= storm_over; });
    EXPECT_LE(1 + during, 8);
    // Never two attempts closer than the least interval.
    for (std::size_t i = 1; i < wait.ended.size(); ++i) {
      EXPECT_GE(wait.ended[i] - wait.ended[i - 1], kLeastBetweenAttempts) << i;
    }
    ASSERT_EQ(toolkit_.ListItems(kList).size(), 2u);
  }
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
  KeepLoadingCatalogue(*context, wait, RetryBackOff(11));
  toolkit_.WaitForThreads();
  error.Finish();
  unsetenv("http_proxy");
  ForgetDesktopProxies();
  // Listed on the second attempt, straight after the change: one wait.
  EXPECT_EQ(wait.delays.size(), 1u);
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
