#pragma once
// The small window of one download: the file name, a progress bar and a status
// line, then the outcome with what the user can do next ("打开所在文件夹" after
// a complete download, "重试" after a failure). Its title names its state, so
// that a glance at the task bar tells the outcome.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zl::gtk {

class DownloadWindow {
 public:
  struct Actions {
    std::function<void()> cancel;  // while in progress: the cancel button, or closing the window once confirmed
    std::function<void()> retry;
    std::function<void()> closed;  // the window is gone; the object with it
  };

  // Owns itself: it goes when its window is closed, after `closed` is called.
  static DownloadWindow* Open(const std::string& name, Actions actions);

  // total 0: unknown. A stalled transfer says so in the title too.
  void Progress(std::uint64_t received, std::uint64_t total, const std::string& line, bool stalled);
  // `unchecked` empty: whole as announced ("下载完成"); otherwise why the size could not be checked.
  void Done(const std::string& path, const std::string& unchecked);
  void Failed(const std::string& reason);
  void Cancelled();

 private:
  // Gives the status line to screen readers, which speak each change.
  void SpeakStatus(const std::string& line);

  DownloadWindow(const std::string& name, Actions actions);
  void Over(const char* title, const std::string& detail);
  static void OnDestroy(GtkWidget*, gpointer self);

  Actions actions_;
  GtkWidget* window_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* buttons_ = nullptr;
  bool over_ = false;
  gint64 status_spoken_at_ = 0;  // monotonic time the status was last given to screen readers
};

}  // namespace zl::gtk
