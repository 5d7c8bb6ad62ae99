// The GTK toolkit's start-up: the work given to run alongside it runs on a
// thread of its own, and the start-up does not wait for it. GTK opens its
// display once per process: CTest runs each test alone, and run together the
// test without a display must come first.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/gtk/gtk_toolkit.h"
#include "tests/e2e/x_session.h"

namespace zl {
namespace {

using namespace std::chrono_literals;

TEST(GtkToolkitStart, WithoutADisplayGivesNullAndStartsNothing) {
  setenv("DISPLAY", ":no-such-display", 1);
  std::atomic<bool> ran = false;
  std::unique_ptr<Toolkit> toolkit = CreateGtkToolkit([&ran] { ran = true; });
  EXPECT_EQ(toolkit, nullptr);
  std::this_thread::sleep_for(200ms);  // time for a thread that should not exist
  EXPECT_FALSE(ran);
}

TEST(GtkToolkitStart, WorkAlongsideRunsOnAnotherThreadWithoutHoldingTheStartUp) {
  e2e::XSession session(false);
  std::promise<std::thread::id> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finished;
  std::future<void> done = finished.get_future();

  std::unique_ptr<Toolkit> toolkit = CreateGtkToolkit([&] {
    started.set_value(std::this_thread::get_id());
    // Held until the toolkit is up; the time-out only keeps a faulty
    // start-up, one that waits for this work, from hanging the test.
    released.wait_for(10s);
    finished.set_value();
  });
  ASSERT_NE(toolkit, nullptr);
  const bool returned_while_held = done.wait_for(0s) == std::future_status::timeout;
  release.set_value();

  std::future<std::thread::id> worker = started.get_future();
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_NE(worker.get(), std::this_thread::get_id());
  EXPECT_TRUE(returned_while_held);
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace zl
