#include "tests/support/bounded_run.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

namespace zl {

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
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zl
