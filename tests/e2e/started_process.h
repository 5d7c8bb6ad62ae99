#pragma once
// A process a test started (XSession::Spawn puts it in a process group of its
// own): killed with its whole group and reaped when let go, so that nothing it
// started outlives the test, whichever way the test ends.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace zl::e2e {

class StartedProcess {
 public:
  StartedProcess() = default;
  explicit StartedProcess(pid_t pid) : pid_(pid) {}
  ~StartedProcess() { Stop(); }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  StartedProcess(StartedProcess&& other) noexcept;
  // Stops the process held so far, then takes over the other's.
  StartedProcess& operator=(StartedProcess&& other) noexcept;

  // -1 when none is held: never started, stopped, or seen to end by Wait.
  pid_t pid() const { return pid_; }

  // Waits for the process to end: its exit code (128 + signal when killed), or
  // none after the time-out or when none is held. An ended one is let go.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Kills the process group now and reaps the process. Its group is killed even
  // when the process itself was reaped elsewhere: helpers it started go too.
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace zl::e2e
