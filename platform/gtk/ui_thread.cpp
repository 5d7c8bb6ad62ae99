/*
 * Runs tasks posted from other threads on the GLib main loop, which owns each one from posting and
 * deletes it after its single run.
 */
#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>

namespace zl::gtk {
namespace {

// Not atomic, so AdoptUiThread must run before other threads call OnUiThread.
std::thread::id ui_thread_id;
// Counts every task ever posted; finished ones are not subtracted.
std::atomic<std::uint64_t> queued_tasks{0};

gboolean RunTask(gpointer data) {
  (*static_cast<std::packaged_task<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<std::packaged_task<void()>*>(data); }

}  // namespace

void AdoptUiThread() { ui_thread_id = std::this_thread::get_id(); }

bool OnUiThread() { return std::this_thread::get_id() == ui_thread_id; }

void PostToUiThread(std::packaged_task<void()>* task) {
  queued_tasks.fetch_add(1, std::memory_order_relaxed);
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, task, DeleteTask);
}

std::uint64_t QueuedUiTasks() { return queued_tasks.load(std::memory_order_relaxed); }

}  // namespace zl::gtk
