// The browser module's entry points.

#include "platform/downloads/browser_module.h"
#include "platform/downloads/hidden_browser.h"

extern "C" {

void* zl_browser_create(void) {
  return new zl::gtk::HiddenBrowser;  // lives as long as the process
}

void zl_browser_navigate(void* browser, const char* utf8_address) {
  static_cast<zl::gtk::HiddenBrowser*>(browser)->Navigate(utf8_address);
}

void zl_browser_end_pages(void* browser) { static_cast<zl::gtk::HiddenBrowser*>(browser)->EndPage(); }
}
