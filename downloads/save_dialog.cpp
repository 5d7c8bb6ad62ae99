/*
 * Asks where to save a file with GTK's file chooser, one dialog at a time. AskWhereToSave queues
 * the question, and AskNext shows the front one unless a dialog is open. The response handler
 * closes the dialog, runs the answer and calls AskNext for the one waiting. The queue is shared
 * and has no lock, so all calls belong on the GTK main thread.
 */
#include "downloads/save_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/gobject_ptr.h"
#include "downloads/parent_window.h"

namespace zl::gtk {
namespace {

// Fits a 1280 x 800 screen with room to spare.
constexpr int kWidth = 680;
constexpr int kHeight = 460;

struct Queue {
  std::deque<SaveQuestion> waiting;
  bool open = false;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

void AskNext();

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<SaveQuestion*>(data);
  // Read while the dialog still exists. Any response but accept leaves it null, and the answer
  // gets an empty path.
  GCharPtr path(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Cleared before the answer runs, so a question asked from within the answer can open the next
  // dialog at once; the AskNext below then finds it open and does nothing.
  TheQueue().open = false;
  question->answer(path ? path.get() : std::string());
  delete question;
  AskNext();
}

// The file chooser restores the size it saved last in the user's settings,
// which may be most of the screen; ours is set once it is mapped.
void OnMapped(GtkWidget* dialog, gpointer) {
  GdkRectangle area{0, 0, kWidth, kHeight};
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (GdkWindow* window = gtk_widget_get_window(dialog)) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window)) {
      gdk_monitor_get_workarea(monitor, &area);
    }
  }
  // At most four fifths of the work area: one of 800 x 500 gives 640 x 400, while 1280 x 800 would
  // allow 1024 x 640 and so keeps 680 x 460.
  gtk_window_resize(GTK_WINDOW(dialog), std::min(kWidth, area.width * 4 / 5), std::min(kHeight, area.height * 4 / 5));
}

void Show(SaveQuestion question) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("另存为", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                                  GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
  BelongToParent(GTK_WINDOW(dialog));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder || !g_file_test(folder, G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  // The server's name for the file, never a path into another folder.
  GCharPtr name(g_path_get_basename(question.suggested_name.c_str()));
  // An empty name has the basename "." and one of slashes alone "/"; neither can name a file, so
  // the field is left alone. "a/b.zip" offers "b.zip".
  if (std::strcmp(name.get(), ".") != 0 && std::strcmp(name.get(), "..") != 0 && std::strcmp(name.get(), "/") != 0) {
    gtk_file_chooser_set_current_name(chooser, name.get());
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kWidth, kHeight);
  g_signal_connect_after(dialog, "map", G_CALLBACK(OnMapped), nullptr);
  // The handler owns this heap copy and deletes it after the answer.
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), new SaveQuestion(std::move(question)));
  TheQueue().open = true;
  gtk_window_present(GTK_WINDOW(dialog));
}

void AskNext() {
  Queue& queue = TheQueue();
  if (!queue.open && !queue.waiting.empty()) {
    SaveQuestion next = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    Show(std::move(next));
  }
}

}  // namespace

void AskWhereToSave(SaveQuestion question) {
  TheQueue().waiting.push_back(std::move(question));
  AskNext();
}

}  // namespace zl::gtk
