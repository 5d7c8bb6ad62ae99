// When the download window may say "下载完成": only for a transfer that ended
// without an error and brought exactly the announced length, where one was
// announced. Everything else fails, with a reason a user can read.

#include <gtest/gtest.h>

#include "platform/downloads/download_outcome.h"

namespace zl::gtk {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

struct Case {
  const char* name;
  Transfer transfer;
  bool complete;
  bool cancelled;
  const char* reason;  // the whole reason
};

const Case kCases[] = {
    {"WholeBody", {TransferEnd::kFinished, 20 * kMiB, 20 * kMiB, ""}, true, false, ""},
    {"CutShortButCalledFinished",
     {TransferEnd::kFinished, 10 * kMiB, 20 * kMiB, ""},
     false,
     false,
     "连接中断：收到 10.0 MB，应为 20.0 MB"},
    {"MoreThanAnnounced",
     {TransferEnd::kFinished, 21 * kMiB, 20 * kMiB, ""},
     false,
     false,
     "数据多于声明的长度：收到 21.0 MB，应为 20.0 MB"},
    {"NothingOfAnAnnouncedBody", {TransferEnd::kFinished, 0, 1, ""}, false, false, "连接中断：收到 0 B，应为 1 B"},
    {"EmptyBodyAnnouncedEmpty", {TransferEnd::kFinished, 0, 0, ""}, true, false, ""},
    // Chunked or connection-delimited: a clean end is all there is to go on.
    {"NoLengthAnnounced", {TransferEnd::kFinished, 5 * kMiB, std::nullopt, ""}, true, false, ""},
    {"NetworkErrorPartway",
     {TransferEnd::kNetwork, 10 * kMiB, 20 * kMiB, "closed"},
     false,
     false,
     "连接中断：收到 10.0 MB，应为 20.0 MB"},
    {"NetworkErrorWithAllBytes", {TransferEnd::kNetwork, 20 * kMiB, 20 * kMiB, "reset"}, false, false, "连接中断"},
    {"NetworkErrorWithoutLength", {TransferEnd::kNetwork, 3, std::nullopt, ""}, false, false, "连接中断"},
    {"Cancelled", {TransferEnd::kCancelled, 1, 20 * kMiB, ""}, false, true, "已取消"},
    {"DiskError", {TransferEnd::kDestination, 1, 20 * kMiB, ""}, false, false, "无法写入文件"},
};

class JudgeTransferTest : public testing::TestWithParam<Case> {};

TEST_P(JudgeTransferTest, CompleteOnlyWhenWhole) {
  const Case& c = GetParam();
  Outcome outcome = JudgeTransfer(c.transfer);
  EXPECT_EQ(outcome.complete, c.complete);
  EXPECT_EQ(outcome.cancelled, c.cancelled);
  EXPECT_EQ(outcome.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Transfers, JudgeTransferTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(ByteCountTest, PicksTheUnitByMagnitude) {
  EXPECT_EQ(ByteCount(1023), "1023 B");
  EXPECT_EQ(ByteCount(1536), "1.5 KB");
  EXPECT_EQ(ByteCount(10 * kMiB), "10.0 MB");
  EXPECT_EQ(ByteCount(2048 * kMiB), "2.00 GB");
}

}  // namespace
}  // namespace zl::gtk
