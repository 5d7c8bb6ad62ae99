/*
 * Remembers one thread as the UI thread and queues heap-allocated tasks as idle sources on the
 * default main context.
 */
#include "platform/gtk/ui_thread.h"

#include <glib.h>

namespace zl::gtk {
namespace {

std::thread::id ui_thread_id;

gboolean RunTask(gpointer data) {
  (*static_cast<std::packaged_task<void()>*>(data))();
  // Removing the source makes GLib call DeleteTask, which frees the task.
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<std::packaged_task<void()>*>(data); }

}  // namespace

void AdoptUiThread() { ui_thread_id = std::this_thread::get_id(); }

bool OnUiThread() { return std::this_thread::get_id() == ui_thread_id; }

void PostToUiThread(std::packaged_task<void()>* task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, task, DeleteTask);
}

}  // namespace zl::gtk
