#pragma once
// The hidden browser: one WebKit context that keeps no website data, holds its
// web processes to a memory limit and fails on certificate errors, and the
// page of the latest click. Each click gets a fresh page; the one before is
// ended, so nothing a page left running holds up the next download.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "downloads/click_page.h"
#include "platform/gobject_ptr.h"
#include "downloads/proxy_login.h"

namespace zl::gtk {

class HiddenBrowser {
 public:
  HiddenBrowser();
  void Navigate(const std::string& address);
  // Ends the page still running, if any (at exit, so that no web process outlives us).
  void EndPage() { page_.reset(); }

 private:
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);

  void OpenPage(const std::string& address);

  GObjectPtr<WebKitWebContext> context_;
  ProxyLogin proxy_login_;
  std::unique_ptr<ClickPage> page_;
};

}  // namespace zl::gtk
