#pragma once
// The hidden page of one click of "打开下载": a fresh WebKit view that loads
// the download address and lives until the page has started its download,
// failed, stopped answering or run out of time. Then its web process is ended,
// so nothing a page does outlasts its click.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "downloads/download_rules.h"
#include "platform/gobject_ptr.h"

namespace zl::gtk {

class ClickPage {
 public:
  struct Hooks {
    std::function<void()> over;   // the page may be dropped (called from an idle callback)
    std::function<void()> retry;  // "重试" in a failure window
    // Answers a proxy's login request without asking; false: ask the user.
    std::function<bool(WebKitAuthenticationRequest*)> answer_proxy_login;
  };

  ClickPage(WebKitWebContext* context, std::string address, Hooks hooks);
  ~ClickPage();
  ClickPage(const ClickPage&) = delete;
  ClickPage& operator=(const ClickPage&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  const std::string& address() const { return address_; }
  // The page's download: true for its first, which ends the page; false for
  // any later one, which the caller cancels.
  bool TakeDownload();
  // Raises the page's open login dialog; false when there is none.
  bool RaiseLogin();

 private:
  void Fail(const std::string& reason);
  // Fails with `reason`, unless the server's redirects lead off the web:
  // WebKit fails those, or ends the web process, without naming where.
  void FailUnlessRedirectedOffTheWeb(const std::string& reason);
  void Settle();
  // (Re)starts the time-out for what the page's clock has left; none while it waits.
  void StartTimeOut();
  void Probe();

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest*, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean OnTlsFailed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer self);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void OnResponsive(WebKitWebView*, GParamSpec*, gpointer self);
  static void OnUriChanged(WebKitWebView*, GParamSpec*, gpointer self);
  static void OnResourceStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer self);
  // Refuses a step off the web, or from https back to plain http; true when refused.
  bool RefuseStep(const char* uri, bool redirect);
  static gboolean OnTimeOut(gpointer self);
  static gboolean OnProbeTick(gpointer self);

  std::string address_;
  Hooks hooks_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GCancellable> cancellable_;
  PageClock clock_{g_get_monotonic_time()};
  guint time_out_ = 0;
  guint probe_tick_ = 0;
  guint settle_idle_ = 0;
  gint64 probe_sent_us_ = 0;  // 0: no probe waiting for its answer
  bool downloaded_ = false;
  bool login_refused_ = false;
  bool settled_ = false;
  bool probing_ = false;        // asking the server where its redirects lead
  bool secure_ = false;         // the page has been on https: no step back to plain http
  GtkWidget* login_ = nullptr;  // the open login dialog, cleared when it goes
  // Held by what may outlive the page (the login dialog): expired once it is gone.
  std::shared_ptr<ClickPage*> self_ = std::make_shared<ClickPage*>(this);
};

}  // namespace zl::gtk
