// The browser module's entry points.

#include "downloads/browser_module.h"
#include "downloads/download_rules.h"
#include "downloads/download_session.h"
#include "downloads/head_request.h"
#include "downloads/hidden_browser.h"
#include "downloads/parent_window.h"
#include "downloads/stop_question.h"

#include <optional>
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
  const std::optional<std::string> detail = zl::gtk::QuitQuestionDetail(zl::gtk::DownloadsInProgress());
  if (!detail) return 1;
  // The question follows the downloads: it says how many still run, and goes
  // once none does (the program stays; closing again quits without asking).
  zl::gtk::WhenDownloadsInProgressChange([] {
    GtkWindow* over = zl::gtk::ParentWindow();
    if (!over) return;
    if (const std::optional<std::string> now = zl::gtk::QuitQuestionDetail(zl::gtk::DownloadsInProgress())) {
      zl::gtk::UpdateStopQuestion(over, now->c_str());
    } else {
      zl::gtk::DismissStopQuestion(over);
    }
  });
  zl::gtk::AskBeforeStopping({zl::gtk::ParentWindow(), detail->c_str(), "退出", [close, data] {
                                zl::gtk::CancelAllDownloads();
                                close(data);
                              }});
  return 0;
}
}
