// The browser module's entry points.

#include "downloads/browser_module.h"
#include "downloads/download_session.h"
#include "downloads/head_request.h"
#include "downloads/hidden_browser.h"
#include "downloads/parent_window.h"
#include "downloads/stop_question.h"

#include <string>

extern "C" {

void* zl_browser_create(void) {
  return new zl::gtk::HiddenBrowser;  // lives as long as the process
}

void zl_browser_navigate(void* browser, const char* utf8_address) {
  static_cast<zl::gtk::HiddenBrowser*>(browser)->Navigate(utf8_address);
}

void zl_browser_end_pages(void* browser) {
  static_cast<zl::gtk::HiddenBrowser*>(browser)->EndPage();
  zl::gtk::EndHeadRequests();
}

void zl_browser_set_window(void*, void* gtk_window) {
  zl::gtk::SetParentWindow(gtk_window ? GTK_WINDOW(gtk_window) : nullptr);
}

int zl_browser_may_close(void*, void (*close)(void* data), void* data) {
  const int running = zl::gtk::DownloadsInProgress();
  if (running == 0) return 1;
  const std::string detail =
      (running == 1 ? std::string("有一个下载正在进行。") : "有 " + std::to_string(running) + " 个下载正在进行。") +
      "退出会取消下载，已收到的数据将被删除。";
  zl::gtk::AskBeforeStopping({zl::gtk::ParentWindow(), detail.c_str(), "退出", [close, data] {
                                zl::gtk::CancelAllDownloads();
                                close(data);
                              }});
  return 0;
}
}
