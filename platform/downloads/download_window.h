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
    std::function<void()> cancel;  // while in progress: the cancel button or closing the window
    std::function<void()> retry;
    std::function<void()> closed;  // the window is gone; the object with it
  };

  // Owns itself: it goes when its window is closed, after `closed` is called.
  static DownloadWindow* Open(const std::string& name, Actions actions);

  void Progress(std::uint64_t received, std::uint64_t total);  // total 0: unknown
  void Done(const std::string& path);
  void Failed(const std::string& reason);
  void Cancelled();

 private:
  DownloadWindow(const std::string& name, Actions actions);
  void Over(const char* title, const std::string& detail);
  static void OnDestroy(GtkWidget*, gpointer self);

  Actions actions_;
  GtkWidget* window_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* buttons_ = nullptr;
  bool over_ = false;
};

}  // namespace zl::gtk
