#include "downloads/hidden_browser.h"

#include "downloads/download_session.h"

namespace zl::gtk {
namespace {

// A download page needs far less; one that keeps allocating is ended here.
constexpr guint kWebProcessLimitMb = 512;
constexpr double kPollIntervalS = 1.0;

WebKitWebContext* NewContext() {
  // Cookies, local storage, IndexedDB and the HTTP cache live in memory only.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessLimitMb);
  // Each threshold must lie above the one before it when set.
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(memory, kPollIntervalS);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace

HiddenBrowser::HiddenBrowser() : context_(GObjectPtr<WebKitWebContext>::Adopt(NewContext())) {
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

void HiddenBrowser::Navigate(const std::string& address) {
  // A second click while the same download asks for a login brings that dialog back.
  if (page_ && page_->address() == address && page_->RaiseLogin()) return;
  page_.reset();  // a new click starts clean
  // The page opens once WebKit has the desktop's proxy for this address.
  proxy_login_.Prepare(webkit_web_context_get_website_data_manager(context_.get()), address,
                       [this, address] { OpenPage(address); });
}

void HiddenBrowser::OpenPage(const std::string& address) {
  page_ = std::make_unique<ClickPage>(
      context_.get(), address,
      ClickPage::Hooks{
          [this] { page_.reset(); },
          [this, address] { Navigate(address); },
          [this](WebKitAuthenticationRequest* request) { return proxy_login_.Answer(request); },
      });
}

void HiddenBrowser::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* browser = static_cast<HiddenBrowser*>(self);
  ClickPage* page = browser->page_.get();
  // One click, one download: what a page starts beyond that on its own, or
  // after its click is over, is refused, as browsers block automatic multiple
  // downloads.
  if (!page || webkit_download_get_web_view(download) != page->view() || !page->TakeDownload()) {
    webkit_download_cancel(download);
    return;
  }
  // "重试" goes back to the address the click opened, not to where the page
  // led, which may hold a one-time token.
  std::string address = page->address();
  BeginDownloadSession(download, [browser, address] { browser->Navigate(address); });
}

}  // namespace zl::gtk
