// The first proxy lookup of a worker beside the toolkit's start on the main
// thread, in fresh processes: GIO makes its defaults once per process.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The process's exit status, or -1 when it had not ended within the bound
// (then it is killed).
int RunBounded(const char* program, char** environment, std::chrono::milliseconds bound) {
  pid_t pid = -1;
  char* const argv[] = {const_cast<char*>(program), nullptr};
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environment) != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
