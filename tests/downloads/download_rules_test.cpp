// The rules of a download session and its page, on a clock the tests play:
// when a session may be freed, what closing its window does, what the quit
// question says, how long a page may wait and what the progress line shows.

#include "downloads/download_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

namespace zl::gtk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

struct StateCase {
  const char* name;
  SessionState state;
  bool runs;
  bool shows_outcome;
  bool may_release;
};

const StateCase kStates[] = {
    {"JustStarted", {Naming::kNotAsked, WindowState::kNone, false}, true, true, false},
    {"AskingWhileItRuns", {Naming::kAsking, WindowState::kNone, false}, true, false, false},
    // Failed while the save dialog was open: the answer comes back for it.
    {"FailedWhileAsking", {Naming::kAsking, WindowState::kNone, true}, false, false, false},
    {"RefusedAndOver", {Naming::kRefused, WindowState::kNone, true}, false, false, true},
    {"RefusedNotOverYet", {Naming::kRefused, WindowState::kNone, false}, true, false, false},
    {"Downloading", {Naming::kChosen, WindowState::kOpen, false}, true, true, false},
    {"DoneWindowStillOpen", {Naming::kChosen, WindowState::kOpen, true}, false, true, false},
    {"DoneWindowClosed", {Naming::kChosen, WindowState::kClosed, true}, false, true, true},
    // Closed by the user while the transfer ran (cancelled): over only once WebKit says so.
    {"WindowClosedStillRunning", {Naming::kChosen, WindowState::kClosed, false}, true, true, false},
    // However the window went, a dialog that waits for an answer holds the session.
    {"AskingWithTheWindowClosed", {Naming::kAsking, WindowState::kClosed, true}, false, false, false},
    {"FailedBeforeAskingWindowClosed", {Naming::kNotAsked, WindowState::kClosed, true}, false, true, true},
};

class SessionRulesTest : public testing::TestWithParam<StateCase> {};

TEST_P(SessionRulesTest, WhatTheSessionMayDo) {
  const StateCase& c = GetParam();
  EXPECT_EQ(TransferRuns(c.state), c.runs);
  EXPECT_EQ(ShowsOutcome(c.state), c.shows_outcome);
  EXPECT_EQ(MayRelease(c.state), c.may_release);
  EXPECT_EQ(OnWindowClose(c.state), c.runs ? CloseAction::kAsk : CloseAction::kClose);
}

INSTANTIATE_TEST_SUITE_P(States, SessionRulesTest, testing::ValuesIn(kStates),
                         [](const testing::TestParamInfo<StateCase>& param) { return param.param.name; });

TEST(QuitQuestionTest, SaysHowManyRunAndGoesWithTheLast) {
  EXPECT_EQ(QuitQuestionDetail(0), std::nullopt);
  EXPECT_EQ(QuitQuestionDetail(1),
            std::optional<std::string>("有一个下载正在进行。退出会取消下载，已收到的数据将被删除。"));
  EXPECT_EQ(QuitQuestionDetail(3),
            std::optional<std::string>("有 3 个下载正在进行。退出会取消下载，已收到的数据将被删除。"));
}

struct ClockCase {
  const char* name;
  // Login dialogs open at `pause` and answered at `resume` (seconds from the click; -1: none).
  std::int64_t pause, resume, second_pause, second_resume;
  std::int64_t at;                   // seconds from the click
  std::optional<std::int64_t> left;  // seconds left then; none while waiting
};

const ClockCase kClocks[] = {
    {"JustClicked", -1, -1, -1, -1, 0, 30},
    {"AlmostOut", -1, -1, -1, -1, 29, 1},
    {"Out", -1, -1, -1, -1, 30, 0},
    {"LongOut", -1, -1, -1, -1, 100, 0},
    {"WaitsWhileTheLoginAsks", 10, -1, -1, -1, 50, std::nullopt},
    {"AnsweredAfterFortySeconds", 10, 50, -1, -1, 50, 20},
    {"GoesOnAfterTheAnswer", 10, 50, -1, -1, 69, 1},
    {"OutAfterTheAnswer", 10, 50, -1, -1, 70, 0},
    {"TwoLoginsOneAfterTheOther", 5, 15, 20, 40, 45, 15},
    // A second dialog while the first still asks: the clock waits for both.
    {"TwoLoginsAtOnce", 5, 40, 10, 20, 30, std::nullopt},
    {"TwoLoginsAtOnceBothAnswered", 5, 40, 10, 20, 45, 20},
};

class PageClockTest : public testing::TestWithParam<ClockCase> {};

TEST_P(PageClockTest, RunsFromTheClickExceptWhileALoginAsks) {
  const ClockCase& c = GetParam();
  constexpr std::int64_t kClick = 1000 * kSecond;  // a monotonic clock starts anywhere
  PageClock clock(kClick);
  // The events in order of time.
  struct Event {
    std::int64_t at;
    bool pause;
  };
  std::vector<Event> events;
  for (auto [at, pause] :
       {std::pair{c.pause, true}, {c.resume, false}, {c.second_pause, true}, {c.second_resume, false}}) {
    if (at >= 0 && at <= c.at) events.push_back({at, pause});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  for (const Event& event : events) {
    if (event.pause) {
      clock.Pause(kClick + event.at * kSecond);
    } else {
      clock.Resume(kClick + event.at * kSecond);
    }
  }
  const std::optional<std::int64_t> left = clock.LeftUs(kClick + c.at * kSecond);
  EXPECT_EQ(left.has_value(), c.left.has_value());
  if (left && c.left) {
    EXPECT_EQ(*left, *c.left * kSecond);
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, PageClockTest, testing::ValuesIn(kClocks),
                         [](const testing::TestParamInfo<ClockCase>& param) { return param.param.name; });

TEST(ProgressMeterTest, SpeedOverTheLastStretchAndAStallAfterFiveSeconds) {
  ProgressMeter meter(0);
  // Nothing to tell a speed from yet.
  EXPECT_LT(meter.Look(0, 0, 1000).bytes_per_second, 0);
  // 100 KB a second for 4 s, looked at every 250 ms.
  TransferProgress progress;
  for (std::int64_t at = 250'000; at <= 4 * kSecond; at += 250'000) {
    meter.Data(at);
    progress = meter.Look(at, static_cast<std::uint64_t>(at / 10), 1'000'000);
  }
  EXPECT_NEAR(progress.bytes_per_second, 100'000, 1'000);
  EXPECT_EQ(progress.stalled_seconds, 0);
  EXPECT_EQ(progress.total, 1'000'000u);
  // Then nothing: stalled once 5 s have passed without data, not before.
  EXPECT_EQ(meter.Look(4 * kSecond + kStalledAfterUs - 1, 400'000, 1'000'000).stalled_seconds, 0);
  EXPECT_EQ(meter.Look(4 * kSecond + kStalledAfterUs, 400'000, 1'000'000).stalled_seconds, 5);
  EXPECT_EQ(meter.Look(4 * kSecond + 12 * kSecond, 400'000, 1'000'000).stalled_seconds, 12);
  // The speed follows the last stretch only: it has fallen to nothing.
  EXPECT_NEAR(meter.Look(4 * kSecond + 13 * kSecond, 400'000, 1'000'000).bytes_per_second, 0, 1);
}

}  // namespace
}  // namespace zl::gtk
