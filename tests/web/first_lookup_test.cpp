// The first proxy lookup of a worker beside the toolkit's start on the main
// thread, in fresh processes: GIO makes its defaults once per process.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bounded_run.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zl::RunBounded;

// GNOME's resolver on the keyfile settings backend: the one whose making needs
// the file system default while it holds GIO's module lock. Without the lookups
// prepared, about one start in fourteen hung here.
TEST(FirstProxyLookup, BesideTheToolkitsStartNeverHangs) {
  const std::filesystem::path config = std::filesystem::path(testing::TempDir()) / "first-lookup-config";
  std::filesystem::create_directories(config);
  std::vector<std::string> settings = {"XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
                                       "XDG_CONFIG_HOME=" + config.string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    if (entry.starts_with("XDG_CURRENT_DESKTOP=") || entry.starts_with("GSETTINGS_BACKEND=") ||
        entry.starts_with("XDG_CONFIG_HOME=")) {
      continue;
    }
    settings.push_back(entry);
  }
  std::vector<char*> environment;
  for (std::string& entry : settings) environment.push_back(entry.data());
  environment.push_back(nullptr);

  constexpr int kStarts = 100;
  int hung = 0;
  int failed = 0;
  for (int start = 0; start < kStarts; ++start) {
    // A start takes milliseconds; the bound is for a loaded machine.
    const int status = RunBounded(ZL_FIRST_LOOKUP_PROGRAM, environment.data(), 20s);
    if (status == -1) ++hung;
    if (status != 0 && status != -1) ++failed;
    if (hung + failed > 0) break;  // one is enough, and each hang costs the bound
  }
  EXPECT_EQ(hung, 0) << "a start did not end: the lookup and the toolkit's start deadlocked";
  EXPECT_EQ(failed, 0);
}

}  // namespace
