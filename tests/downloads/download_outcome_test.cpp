// When the download window may say "下载完成": only for a transfer that ended
// without an error and brought exactly the announced length, where one was
// announced. Everything else fails, with a reason a user can read.

#include <gtest/gtest.h>

#include "downloads/download_outcome.h"

namespace zl::gtk {
namespace {

// Pins the download window's decisions and exact Chinese wording by passing fixed inputs through
// plain function calls. Three tables each have a row struct, a parameterised fixture and one test
// body that compares the result with the row; two single tests cover the note for an unchecked
// size and the formatting of byte counts. Texts are compared whole, so a change of wording,
// punctuation or rounding has to be made here too. The tests share only constants and can run in
// any order.
constexpr std::uint64_t kMiB = 1024 * 1024;

struct Case {
  const char* name;
  Transfer transfer;
  bool complete;
  bool cancelled;
  const char* reason;  // the whole reason
  bool checked;        // complete and held to an announced length
};

// The third transfer value is the announced length, where 0 and std::nullopt differ: 0 bytes
// against an announced 0 is complete and checked. Figures appear in a reason only where the counts
// disagree: a network error after all 20 MiB still fails, but without them. Cancelled and
// disk-error rows keep their own reason, although 1 byte of 20 MiB is short too.
const Case kCases[] = {
    {"WholeBody", {TransferEnd::kFinished, 20 * kMiB, 20 * kMiB, ""}, true, false, "", true},
    {"CutShortButCalledFinished",
     {TransferEnd::kFinished, 10 * kMiB, 20 * kMiB, ""},
     false,
     false,
     "连接中断：收到 10.0 MB，应为 20.0 MB",
     false},
    {"MoreThanAnnounced",
     {TransferEnd::kFinished, 21 * kMiB, 20 * kMiB, ""},
     false,
     false,
     "数据多于声明的长度：收到 21.0 MB，应为 20.0 MB",
     false},
    {"NothingOfAnAnnouncedBody",
     {TransferEnd::kFinished, 0, 1, ""},
     false,
     false,
     "连接中断：收到 0 B，应为 1 B",
     false},
    {"EmptyBodyAnnouncedEmpty", {TransferEnd::kFinished, 0, 0, ""}, true, false, "", true},
    // Chunked or connection-delimited: a clean end is all there is to go on,
    // so it is kept but not called checked.
    {"NoLengthAnnounced", {TransferEnd::kFinished, 5 * kMiB, std::nullopt, ""}, true, false, "", false},
    {"NetworkErrorPartway",
     {TransferEnd::kNetwork, 10 * kMiB, 20 * kMiB, "closed"},
     false,
     false,
     "连接中断：收到 10.0 MB，应为 20.0 MB",
     false},
    {"NetworkErrorWithAllBytes",
     {TransferEnd::kNetwork, 20 * kMiB, 20 * kMiB, "reset"},
     false,
     false,
     "连接中断",
     false},
    {"NetworkErrorWithoutLength", {TransferEnd::kNetwork, 3, std::nullopt, ""}, false, false, "连接中断", false},
    {"Cancelled", {TransferEnd::kCancelled, 1, 20 * kMiB, ""}, false, true, "已取消", false},
    {"DiskError", {TransferEnd::kDestination, 1, 20 * kMiB, ""}, false, false, "无法写入文件", false},
};

class JudgeTransferTest : public testing::TestWithParam<Case> {};

TEST_P(JudgeTransferTest, CompleteOnlyWhenWhole) {
  const Case& c = GetParam();
  Outcome outcome = JudgeTransfer(c.transfer);
  EXPECT_EQ(outcome.complete, c.complete);
  EXPECT_EQ(outcome.cancelled, c.cancelled);
  EXPECT_EQ(outcome.reason, c.reason);
  EXPECT_EQ(outcome.checked, c.checked);
}

// The row's name becomes the test's suffix, so it must be unique within its table and hold no
// spaces or punctuation, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Transfers, JudgeTransferTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(UncheckedNoteTest, SaysTheSizeCouldNotBeChecked) {
  EXPECT_EQ(UncheckedNote(10 * kMiB), "收到 10.0 MB；服务器没有告知文件大小，无法核对文件是否完整");
}

struct LineCase {
  const char* name;
  TransferProgress progress;
  const char* line;
};

// Values run: received, total, bytes per second, stalled seconds. A total of 0 means unknown and a
// speed of -1 not yet measured, while a speed of 0 is shown but gives no time left. Time is
// rounded up: 99 MiB at 512 KiB/s is 198 s, shown as 4 minutes, and one last byte still shows 1
// second. A stall replaces both speed and time.
const LineCase kLines[] = {
    {"FirstMoment", {512, 200 * 1024, -1, 0}, "512 B / 200.0 KB"},
    {"SecondsLeft", {600 * 1024, 3800 * 1024, 200 * 1024, 0}, "600.0 KB / 3.7 MB • 200.0 KB/s • 还剩 16 秒"},
    {"MinutesLeft", {kMiB, 100 * kMiB, 512 * 1024, 0}, "1.0 MB / 100.0 MB • 512.0 KB/s • 还剩 4 分钟"},
    {"HoursLeft", {0, 10ull * 1024 * kMiB, 1024 * 1024, 0}, "0 B / 10.00 GB • 1.0 MB/s • 还剩 3 小时"},
    {"NoLengthNoTimeLeft", {5 * kMiB, 0, 100 * 1024, 0}, "5.0 MB • 100.0 KB/s"},
    {"NothingArriving", {5 * kMiB, 20 * kMiB, 0, 0}, "5.0 MB / 20.0 MB • 0 B/s"},
    {"Stalled", {97 * 1024 + 716, 195 * 1024 + 307, 0, 20}, "97.7 KB / 195.3 KB • 已停滞：20 秒没有收到数据"},
    {"AlmostDone", {20 * kMiB - 1, 20 * kMiB, 1024, 0}, "20.0 MB / 20.0 MB • 1.0 KB/s • 还剩 1 秒"},
};

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, SaysSizeSpeedAndTimeLeft) { EXPECT_EQ(ProgressLine(GetParam().progress), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(Lines, ProgressLineTest, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<LineCase>& param) { return param.param.name; });

struct StepCase {
  const char* name;
  const char* scheme;
  bool was_secure;
  bool redirect;
  const char* refusal;  // empty: allowed
};

// The redirect flag picks the wording, server redirect or page navigation. Plain http is refused
// only when the step before was secure.
const StepCase kSteps[] = {
    {"Http", "http", false, true, ""},
    {"Https", "https", false, true, ""},
    {"HttpsToHttps", "https", true, true, ""},
    {"HttpsToHttpRedirect", "http", true, true, "从 https 被重定向到不加密的 http，已拒绝"},
    {"HttpsToHttpByThePage", "http", true, false, "从 https 转向不加密的 http，已拒绝"},
    {"RedirectToAFile", "file", false, true, "被重定向到不允许的地址"},
    {"PageToFtp", "ftp", true, false, "页面转向不允许的地址"},
    {"ScriptBuiltDownload", "blob", true, false, ""},
    {"DataAddress", "data", false, false, ""},
    {"BlankPage", "about", false, false, ""},
    {"NoScheme", "", false, true, "被重定向到不允许的地址"},
};

class RefusedStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(RefusedStepTest, WebOnlyAndNeverBackToPlainHttp) {
  const StepCase& c = GetParam();
  EXPECT_EQ(RefusedStep(c.scheme, c.was_secure, c.redirect), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStepTest, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& param) { return param.param.name; });

// Units step by 1024, so 1023 stays in bytes and 1536 gives 1.5 KB; GB takes two decimals where KB
// and MB take one.
TEST(ByteCountTest, PicksTheUnitByMagnitude) {
  EXPECT_EQ(ByteCount(1023), "1023 B");
  EXPECT_EQ(ByteCount(1536), "1.5 KB");
  EXPECT_EQ(ByteCount(10 * kMiB), "10.0 MB");
  EXPECT_EQ(ByteCount(2048 * kMiB), "2.00 GB");
}

}  // namespace
}  // namespace zl::gtk
