/*
 * Keeps one owner for a child process: pid_ goes back to -1 on a move, a stop or a seen end, so a
 * pid already reaped is not used again.
 */
#include "tests/e2e/started_process.h"

#include <utility>

#include "tests/e2e/x_session.h"

namespace zl::e2e {

StartedProcess::StartedProcess(StartedProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

std::optional<int> StartedProcess::Wait(std::chrono::milliseconds timeout) {
  // waitpid(-1) would reap any child of the test's.
  if (pid_ <= 0) return std::nullopt;
  std::optional<int> code = WaitForExit(pid_, timeout);
  // After a time-out pid_ stays, so the destructor can still kill.
  if (code) pid_ = -1;
  return code;
}

void StartedProcess::Stop() {
  Kill(pid_);
  pid_ = -1;
}

}  // namespace zl::e2e
