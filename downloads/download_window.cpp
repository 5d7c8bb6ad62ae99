#include "downloads/download_window.h"

#include <utility>

#include "downloads/download_outcome.h"
#include "downloads/download_rules.h"
#include "downloads/parent_window.h"
#include "downloads/show_in_folder.h"
#include "downloads/stop_question.h"

namespace zl::gtk {
namespace {

constexpr unsigned kCancelledCloseMs = 1500;

GtkWidget* AddButton(GtkWidget* box, const char* label, GCallback on_click, gpointer data) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", on_click, data);
  gtk_box_pack_end(GTK_BOX(box), button, FALSE, FALSE, 0);
  gtk_widget_show(button);
  return button;
}

void ClearButtons(GtkWidget* box) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

}  // namespace

DownloadWindow* DownloadWindow::Open(const std::string& name, Actions actions) {
  return new DownloadWindow(name, std::move(actions));
}

DownloadWindow::DownloadWindow(const std::string& name, Actions actions) : actions_(std::move(actions)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "下载");
  BelongToParent(GTK_WINDOW(window_));
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), 360, -1);
  gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* name_label = gtk_label_new(name.c_str());
  gtk_label_set_xalign(GTK_LABEL(name_label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(name_label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(name_label), 40);
  progress_ = gtk_progress_bar_new();
  atk_object_set_name(gtk_widget_get_accessible(progress_), "下载进度");
  status_ = gtk_label_new("正在下载…");
  // A screen reader reads it as the window's status: its changes are spoken.
  // What it speaks is the name given below, which follows the line at most once
  // a second; the line itself is redrawn a few times a second.
  atk_object_set_role(gtk_widget_get_accessible(status_), ATK_ROLE_STATUSBAR);
  SpeakStatus("正在下载…");
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(status_), 40);
  buttons_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* cancel = AddButton(buttons_, "取消", G_CALLBACK(+[](GtkButton*, gpointer self) {
                                  auto* window = static_cast<DownloadWindow*>(self);
                                  if (!window->over_ && window->actions_.cancel) window->actions_.cancel();
                                }),
                                this);
  gtk_box_pack_start(GTK_BOX(rows), name_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), progress_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(rows), buttons_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), rows);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* window = static_cast<DownloadWindow*>(self);
                     if (OnWindowClose({.over = window->over_}) == CloseAction::kClose) return FALSE;  // closes
                     // Closing a running download would cost it: asked first, like quitting.
                     // The question goes with the window, so `window` is alive when it answers.
                     AskBeforeStopping({GTK_WINDOW(window->window_), "关闭这个窗口会取消下载，已收到的数据将被删除。",
                                        "取消下载", [window] {
                                          if (!window->over_ && window->actions_.cancel) window->actions_.cancel();
                                        }});
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* key, gpointer self) -> gboolean {
                     // Esc closes the window as its close button does, as it closes a dialog:
                     // a running download is asked about first.
                     if (key->keyval != GDK_KEY_Escape) return FALSE;
                     if (OnWindowClose({.over = static_cast<DownloadWindow*>(self)->over_}) == CloseAction::kClose) {
                       gtk_widget_destroy(widget);
                     } else {
                       gtk_window_close(GTK_WINDOW(widget));  // the delete-event asks
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(cancel);
}

void DownloadWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  if (window->actions_.closed) window->actions_.closed();
  delete window;
}

void DownloadWindow::Progress(std::uint64_t received, std::uint64_t total, const std::string& line, bool stalled) {
  if (over_) return;
  gtk_window_set_title(GTK_WINDOW(window_), stalled ? "下载（已停滞）" : "下载");
  if (total > 0) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_),
                                  received >= total ? 1.0 : static_cast<double>(received) / static_cast<double>(total));
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress_));
  }
  gtk_label_set_text(GTK_LABEL(status_), line.c_str());
  // Each change of what is spoken is read out: at most about one a second (a
  // little more, so that a late tick never brings two closer than a second).
  // The outcome replaces it at once.
  constexpr gint64 kStatusEveryUs = 1200 * 1000;
  if (g_get_monotonic_time() - status_spoken_at_ >= kStatusEveryUs) SpeakStatus(line);
}

void DownloadWindow::SpeakStatus(const std::string& line) {
  status_spoken_at_ = g_get_monotonic_time();
  atk_object_set_name(gtk_widget_get_accessible(status_), line.c_str());
}

void DownloadWindow::Over(const char* title, const std::string& detail) {
  over_ = true;
  DismissStopQuestion(GTK_WINDOW(window_));  // asked while it ran: moot now
  gtk_window_set_title(GTK_WINDOW(window_), title);
  const std::string outcome = detail.empty() ? std::string(title) : std::string(title) + "：" + detail;
  gtk_label_set_text(GTK_LABEL(status_), outcome.c_str());
  SpeakStatus(outcome);
  ClearButtons(buttons_);
  AddButton(buttons_, "关闭", G_CALLBACK(+[](GtkButton*, gpointer widget) { gtk_widget_destroy(GTK_WIDGET(widget)); }),
            window_);
}

void DownloadWindow::Done(const std::string& path, const std::string& unchecked) {
  // Only a length held to what the server announced is called complete.
  if (unchecked.empty()) {
    Over("下载完成", {});
  } else {
    Over("下载结束", unchecked);
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 1.0);
  // The path lives as long as the button's closure.
  GtkWidget* open = AddButton(buttons_, "打开所在文件夹", G_CALLBACK(+[](GtkButton* button, gpointer) {
                                ShowInFolder(static_cast<const char*>(g_object_get_data(G_OBJECT(button), "path")));
                              }),
                              nullptr);
  g_object_set_data_full(G_OBJECT(open), "path", g_strdup(path.c_str()), g_free);
  gtk_widget_grab_focus(open);
}

void DownloadWindow::Failed(const std::string& reason) {
  Over("下载失败", reason);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 0.0);
  if (actions_.retry) {
    GtkWidget* retry = AddButton(buttons_, "重试", G_CALLBACK(+[](GtkButton*, gpointer self) {
                                   auto* window = static_cast<DownloadWindow*>(self);
                                   std::function<void()> again = window->actions_.retry;
                                   gtk_widget_destroy(window->window_);  // deletes `window`
                                   again();
                                 }),
                                 this);
    gtk_widget_grab_focus(retry);
  }
  gtk_window_present(GTK_WINDOW(window_));
}

void DownloadWindow::Cancelled() {
  Over("下载已取消", {});
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), 0.0);
  // The user asked for it: nothing to act on, so the window goes by itself.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCancelledCloseMs,
      +[](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_), g_object_unref);
}

}  // namespace zl::gtk
