/*
 * Shows a question over a window and runs the caller's action only if the stop button is pressed.
 * The open dialog is kept as data on that window, where a second AskBeforeStopping finds it and
 * raises it, and where the update and dismiss calls look for it. With no window nothing is stored,
 * so each call opens a dialog of its own.
 */
#include "downloads/stop_question.h"

#include <utility>

namespace zl::gtk {
namespace {

constexpr char kTitle[] = "下载尚未完成";
constexpr char kOpenQuestion[] = "zl-stop-question";
// GTK's own responses, such as the one for closing the window, are negative, so they can't be
// mistaken for this one.
constexpr gint kStop = 1;
constexpr gint kGoOn = 2;

}  // namespace

void AskBeforeStopping(StopQuestion question) {
  if (question.over) {
    if (gpointer open = g_object_get_data(G_OBJECT(question.over), kOpenQuestion)) {
      // The open dialog keeps its first words and action; those of the new question are dropped.
      gtk_window_present(GTK_WINDOW(open));
      return;
    }
  }
  GtkWidget* dialog = gtk_message_dialog_new(question.over, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", kTitle);
  // Passed through "%s" so that a percent sign in the text isn't read as a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail);
  gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.stop_label, kStop);
  GtkWidget* go_on = gtk_dialog_add_button(GTK_DIALOG(dialog), "继续下载", kGoOn);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kGoOn);
  if (question.over) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    g_object_set_data(G_OBJECT(question.over), kOpenQuestion, dialog);
    // Forgotten when the dialog goes, however it goes.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer over) {
                       // The window's data holds a bare pointer with no reference, which would
                       // dangle if it stayed.
                       g_object_set_data(G_OBJECT(over), kOpenQuestion, nullptr);
                     }),
                     question.over);
  }
  // Owned by the signal's closure, whose notify deletes it when the dialog goes, answered or not.
  auto* held = new std::function<void()>(std::move(question.stop));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer stop) {
        // Copied first: destroying the dialog frees the closure's data.
        std::function<void()> chosen = response == kStop ? *static_cast<std::function<void()>*>(stop) : nullptr;
        // The dialog goes before the action runs, so the action finds no question open on the
        // window.
        gtk_widget_destroy(GTK_WIDGET(shown));
        if (chosen) chosen();
      }),
      held, +[](gpointer stop, GClosure*) { delete static_cast<std::function<void()>*>(stop); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(go_on);
  gtk_window_present(GTK_WINDOW(dialog));
}

void UpdateStopQuestion(GtkWindow* over, const char* detail) {
  if (gpointer open = g_object_get_data(G_OBJECT(over), kOpenQuestion)) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(open), "%s", detail);
  }
}

void DismissStopQuestion(GtkWindow* over) {
  // Destroying the dialog sends no response, so the stop action doesn't run.
  if (gpointer open = g_object_get_data(G_OBJECT(over), kOpenQuestion)) gtk_widget_destroy(GTK_WIDGET(open));
}

}  // namespace zl::gtk
