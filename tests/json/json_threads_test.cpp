// Each worker thread has an object and an engine of its own, as the catalogue
// loader has; nothing is shared between them.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "json/json_object.h"
#include "platform/text/code_page.h"

namespace zl {
namespace {

// Four threads each build a document whose names carry the thread and entry number, parse it three
// times and count the names that read back right. A name from another thread's document would not
// match. Each thread writes its own slot of matched, so no lock is needed, and the slots are read
// after the joins.
TEST(JsonThreads, ObjectsOnSeveralThreadsWorkSideBySide) {
  constexpr int kThreads = 4;
  constexpr int kEntries = 50;
  std::array<int, kThreads> matched{};
  std::array<std::thread, kThreads> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads[static_cast<std::size_t>(t)] = std::thread([t, &matched] {
      Text document = "{\"data\":{\"group\":[";
      for (int i = 0; i < kEntries; ++i) {
        if (i > 0) document += ",";
        document += Cp936("{\"name\":\"线程") + TextFromNumber(t) + "-" + TextFromNumber(i) + "\"}";
      }
      document += "]}}";
      for (int round = 0; round < 3; ++round) {
        JsonObject json;
        // A failed round is skipped and not reported here; it shows in the total, which falls from
        // 150 to 100 or less.
        if (!json.Parse(document) || json.Count("data.group") != kEntries) continue;
        for (int i = 0; i < kEntries; ++i) {
          const Text name = json.GetText("data.group[" + TextFromNumber(i) + "].name");
          if (name == Cp936("线程") + TextFromNumber(t) + "-" + TextFromNumber(i)) {
            ++matched[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(matched[static_cast<std::size_t>(t)], 3 * kEntries) << "thread " << t;
  }
}

}  // namespace
}  // namespace zl
