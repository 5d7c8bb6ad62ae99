#pragma once
// Runs work on the GTK user-interface thread and waits for its result.
//
// A call from a worker is queued with g_idle_add_full and a packaged task; the
// worker waits on the task's own future. g_main_context_invoke is not used: it
// runs the callback on the calling thread when the loop is not running yet.

#include <cstdint>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace zl::gtk {

// Marks the calling thread as the user-interface thread. Called once, at init.
void AdoptUiThread();
bool OnUiThread();

// Queues the task for the main context; the context owns it from here on.
void PostToUiThread(std::packaged_task<void()>* task);
// The tasks queued so far, each a wake-up of the user-interface thread.
std::uint64_t QueuedUiTasks();

template <typename Work>
auto RunOnUiThread(Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (OnUiThread()) return work();
  // The task lives on this stack: the caller waits until it has run.
  std::packaged_task<Result()> task([&work]() -> Result { return work(); });
  std::future<Result> result = task.get_future();
  PostToUiThread(new std::packaged_task<void()>([&task] { task(); }));
  return result.get();
}

}  // namespace zl::gtk
