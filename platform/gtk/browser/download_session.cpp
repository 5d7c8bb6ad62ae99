/*
 * Sees one WebKit download through from the choice of a file to the outcome, driven by the
 * download's signals. "decide-destination" opens the save dialog, and its answer either cancels
 * the download or sets the destination and opens the progress window. "failed" only records flags;
 * "finished" reads them, shows the outcome and starts the timer that closes the window. The
 * handlers share one heap-allocated DownloadSession through a raw pointer, and EndSession frees it
 * after "finished".
 */
#include "platform/gtk/browser/download_session.h"

#include <string>

namespace zl::gtk {
namespace {

constexpr unsigned kCloseDelayMs = 1500;

struct DownloadSession {
  WebKitDownload* download = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* outcome = nullptr;
  GtkWidget* cancel = nullptr;
  // WebKit reports a failure (an existing file, a cancel) and then "finished"
  // as well, so the outcome is tracked here.
  bool failed = false;
  // Set together with `failed` when a running download is cancelled; it only changes the wording
  // of the outcome.
  bool cancelled = false;
  // Once set, the cancel button and the window's close button no longer reach WebKit.
  bool over = false;
};

// The window goes first, because its signal handlers hold the session pointer. The unref gives
// back the reference taken in BeginDownloadSession.
void EndSession(DownloadSession* session) {
  if (session->window) gtk_widget_destroy(session->window);
  g_object_unref(session->download);
  delete session;
}

// Must remove its source: the session is gone after the first call, and a second would use freed
// memory.
gboolean CloseWhenDone(gpointer data) {
  EndSession(static_cast<DownloadSession*>(data));
  return G_SOURCE_REMOVE;
}

void OnCancelClicked(GtkButton*, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  if (!session->over) webkit_download_cancel(session->download);
}

// TRUE keeps GTK from destroying the window, whose widgets OnFinished still writes to. A close
// therefore acts as a cancel, and the window stays until the timer ends the session.
gboolean OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  if (!session->over) webkit_download_cancel(session->download);
  return TRUE;  // the window closes itself once the outcome is shown
}

void ShowProgressWindow(DownloadSession* session, const char* path) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "下载");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, -1);
  gtk_container_set_border_width(GTK_CONTAINER(window), 12);
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gchar* name = g_path_get_basename(path);
  GtkWidget* name_label = gtk_label_new(name);
  g_free(name);
  gtk_label_set_xalign(GTK_LABEL(name_label), 0);
  // Cutting a long name in the middle keeps its extension visible.
  gtk_label_set_ellipsize(GTK_LABEL(name_label), PANGO_ELLIPSIZE_MIDDLE);
  session->progress = gtk_progress_bar_new();
  session->outcome = gtk_label_new("正在下载…");
  gtk_label_set_xalign(GTK_LABEL(session->outcome), 0);
  session->cancel = gtk_button_new_with_label("取消");
  gtk_widget_set_halign(session->cancel, GTK_ALIGN_END);
  gtk_box_pack_start(GTK_BOX(rows), name_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), session->progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), session->outcome, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), session->cancel, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), rows);
  g_signal_connect(session->cancel, "clicked", G_CALLBACK(OnCancelClicked), session);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnWindowDelete), session);
  // From here on OnFinished has a window to show the outcome in; while this is null it ends the
  // session at once.
  session->window = window;
  gtk_widget_show_all(window);
}

void OnSaveResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  // The name is read before the dialog is destroyed, and is a copy to be freed here. A null path,
  // as after a cancel or a closed dialog, takes the cancel branch below.
  gchar* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!path) {
    session->cancelled = true;
    // The session is not freed here: the cancelled download still reports "finished", and
    // OnFinished does that.
    webkit_download_cancel(session->download);
    return;
  }
  // The dialog has asked about an existing file already.
  webkit_download_set_allow_overwrite(session->download, TRUE);
  webkit_download_set_destination(session->download, path);
  ShowProgressWindow(session, path);
  g_free(path);
}

gboolean OnDecideDestination(WebKitDownload*, gchar* suggested_name, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new("另存为", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                                  GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib returns null when no download folder is configured; the home folder is used then.
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  if (suggested_name && *suggested_name) gtk_file_chooser_set_current_name(chooser, suggested_name);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 720, 480);
  g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), session);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;  // the destination follows when the dialog is answered
}

void OnProgress(WebKitDownload* download, GParamSpec*, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  // Progress may be reported while the save dialog is still open, before there is a bar.
  if (session->progress) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(session->progress),
                                  webkit_download_get_estimated_progress(download));
  }
}

void OnFailed(WebKitDownload*, GError* error, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  session->failed = true;
  // A cancel arrives as a failure with this error code, so both flags end up set.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    session->cancelled = true;
  }
}

void OnFinished(WebKitDownload*, gpointer data) {
  auto* session = static_cast<DownloadSession*>(data);
  session->over = true;
  if (!session->window) {  // refused in the save dialog: nothing to show
    EndSession(session);
    return;
  }
  // The cancel is tested first, since a cancelled download has `failed` set as well and would
  // otherwise read as a failure.
  const char* outcome = session->cancelled ? "已取消" : session->failed ? "下载失败" : "下载完成";
  gtk_label_set_text(GTK_LABEL(session->outcome), outcome);
  // After a failure or a cancel the bar stays where the download stopped.
  if (!session->failed) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(session->progress), 1.0);
  gtk_widget_set_sensitive(session->cancel, FALSE);
  // The session must outlive this handler, because the timer still needs it to destroy the window
  // 1.5 s later.
  g_timeout_add(kCloseDelayMs, CloseWhenDone, session);
}

}  // namespace

void BeginDownloadSession(WebKitDownload* download) {
  auto* session = new DownloadSession;
  // A reference of its own keeps the download alive through the dialog and the closing delay,
  // whatever the caller does with its own.
  session->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), session);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(OnProgress), session);
  g_signal_connect(download, "failed", G_CALLBACK(OnFailed), session);
  g_signal_connect(download, "finished", G_CALLBACK(OnFinished), session);
}

}  // namespace zl::gtk
