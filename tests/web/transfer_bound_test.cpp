// The bound on a whole request: a body that keeps moving, however slowly, ends
// with its reason once the bound is spent.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/web/web_test_support.h"
#include "web/http_request.h"

namespace zl {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(TransferBound, ASteadyTrickleEndsAtTheBoundNotAtTheStallClock) {
  // 16 bytes every 100 ms for 100 s: the stall clock never runs out.
  const std::string trickle = Server().Url("/_drip?chunks=1000&interval_ms=100&chunk_size=16");
  struct Case {
    const char* what;
    milliseconds bound;
    std::string url;
    bool completes;
  };
  const Case cases[] = {
      {"a trickle outlasting the bound", milliseconds(1500), trickle, false},
      {"a quick body within it", milliseconds(1500), Server().Url("/_body?size=1000"), true},
  };
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->SetTransferBound(milliseconds(-1)));
    ASSERT_TRUE(r->SetTransferBound(c.bound));
    ASSERT_TRUE(r->SetTimeouts(0, 5000, 5000, 5000));
    ASSERT_TRUE(r->Open("GET", c.url));
    const auto start = Clock::now();
    EXPECT_EQ(r->Send(), c.completes) << c.what;
    const auto took = Clock::now() - start;
    if (c.completes) {
      EXPECT_EQ(r->ResponseBody().size(), 1000u) << c.what;
      continue;
    }
    EXPECT_EQ(r->LastFailure(), SendFailure::kTimedOut) << c.what;
    EXPECT_TRUE(r->ResponseBody().empty()) << c.what;
    EXPECT_NE(TextFind(r->FailureText(), "timed out"), -1) << r->FailureText();
    EXPECT_GE(took, c.bound) << c.what;
    // Far short of the trickle's 100 s, at any load.
    EXPECT_LT(took, std::chrono::seconds(30)) << c.what;
  }
}

}  // namespace
}  // namespace zl
