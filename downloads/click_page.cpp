#include "downloads/click_page.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "downloads/download_outcome.h"
#include "downloads/download_window.h"
#include "downloads/head_request.h"
#include "downloads/login_dialog.h"
#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

// A page whose web process has not run a trivial script for this long is
// caught in a loop or stuck: it is ended.
constexpr gint64 kUnresponsiveUs = 3'000'000;
constexpr guint kProbeEveryMs = 1000;

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition && g_ascii_strncasecmp(disposition, "attachment", std::strlen("attachment")) == 0;
}

// What a failure window names when there is no file yet: the address's last
// path segment, or its host.
std::string NameOf(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return address;
  GCharPtr base(g_path_get_basename(g_uri_get_path(uri)));
  std::string name = base && std::strcmp(base.get(), "/") != 0 && std::strcmp(base.get(), ".") != 0
                         ? base.get()
                         : (g_uri_get_host(uri) ? g_uri_get_host(uri) : address);
  g_uri_unref(uri);
  return name;
}

// Which certificate fault, in the words of the window.
std::string CertificateFault(GTlsCertificateFlags flags) {
  std::string faults;
  auto add = [&faults](const char* fault) { faults += (faults.empty() ? "" : "、") + std::string(fault); };
  if (flags & G_TLS_CERTIFICATE_EXPIRED) add("证书已过期");
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) add("证书尚未生效");
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) add("证书不属于这个网站（主机名不符）");
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) add("证书的签发者不受信任");
  if (flags & G_TLS_CERTIFICATE_REVOKED) add("证书已被吊销");
  if (flags & G_TLS_CERTIFICATE_INSECURE) add("证书使用了不安全的算法");
  if (faults.empty()) faults = "证书无效";
  return "服务器" + faults + "，连接已拒绝";
}

WebKitWebView* NewView(WebKitWebContext* context) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-page-cache", FALSE,
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);  // never put into a window: it stays hidden
  return view;
}

}  // namespace

ClickPage::ClickPage(WebKitWebContext* context, std::string address, Hooks hooks)
    : address_(std::move(address)),
      hooks_(std::move(hooks)),
      view_(GObjectPtr<WebKitWebView>::Adopt(NewView(context))),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())) {
  WebKitWebView* view = view_.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsFailed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(OnUriChanged), this);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(OnResourceStarted), this);
  StartTimeOut();
  probe_tick_ = g_timeout_add(kProbeEveryMs, OnProbeTick, this);
  webkit_web_view_load_uri(view, address_.c_str());
}

ClickPage::~ClickPage() {
  for (guint source : {time_out_, probe_tick_, settle_idle_}) {
    if (source) g_source_remove(source);
  }
  g_cancellable_cancel(cancellable_.get());
  if (login_) {
    g_signal_handlers_disconnect_by_data(login_, this);
    g_object_remove_weak_pointer(G_OBJECT(login_), reinterpret_cast<gpointer*>(&login_));
  }
  WebKitWebView* view = view_.get();
  g_signal_handlers_disconnect_by_data(view, this);
  // Ends whatever the page still runs (a loop, timers, more downloads) at once;
  // a download it started goes on in the network process.
  webkit_web_view_terminate_web_process(view);
  gtk_widget_destroy(GTK_WIDGET(view));
}

void ClickPage::StartTimeOut() {
  if (time_out_) g_source_remove(std::exchange(time_out_, 0));
  const std::optional<std::int64_t> left = clock_.LeftUs(g_get_monotonic_time());
  if (!left || settled_) return;
  time_out_ = g_timeout_add(static_cast<guint>((*left + 999) / 1000), OnTimeOut, this);
}

bool ClickPage::RaiseLogin() {
  if (!login_) return false;
  gtk_window_present(GTK_WINDOW(login_));
  return true;
}

bool ClickPage::TakeDownload() {
  if (downloaded_ || settled_) return false;
  downloaded_ = true;
  Settle();
  return true;
}

void ClickPage::Settle() {
  if (settled_) return;
  settled_ = true;
  // Later, off the WebKit signal that got here: the owner drops the page.
  settle_idle_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* page = static_cast<ClickPage*>(self);
        page->settle_idle_ = 0;
        page->hooks_.over();  // may delete the page
        return G_SOURCE_REMOVE;
      },
      this);
}

void ClickPage::Fail(const std::string& reason) {
  if (settled_) return;
  PrintDiagnostic("下载失败：" + reason + " (" + address_ + ")");
  DownloadWindow::Open(NameOf(address_), {nullptr, hooks_.retry, nullptr})->Failed(reason);
  Settle();
}

void ClickPage::FailUnlessRedirectedOffTheWeb(const std::string& reason) {
  if (settled_ || probing_) return;
  probing_ = true;
  const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_.get()));
  FindRedirectOffTheWeb(address_, agent ? agent : "",
                        [page = std::weak_ptr<ClickPage*>(self_), reason](const std::string& target) {
                          auto alive = page.lock();
                          if (!alive) return;
                          (*alive)->probing_ = false;
                          if (target.empty()) {
                            (*alive)->Fail(reason);
                            return;
                          }
                          GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
                          (*alive)->Fail(RefusedStep(scheme ? scheme.get() : "", false, true) + "（" +
                                         (scheme ? scheme.get() : "") + ":）");
                        });
}

gboolean ClickPage::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
  auto* page = static_cast<ClickPage*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No windows: what a page opens in one it gets in its own view.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    GObjectPtr<WebKitURIRequest> request =
        GObjectPtr<WebKitURIRequest>::Share(webkit_navigation_action_get_request(action));
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_request(view, request.get());
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (page->RefuseStep(uri, webkit_navigation_action_is_redirect(action))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const guint status = webkit_uri_response_get_status_code(response);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) && status >= 400) {
    webkit_policy_decision_ignore(decision);
    if ((status == SOUP_STATUS_UNAUTHORIZED || status == SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED) &&
        page->login_refused_) {
      page->Fail("登录已取消");
    } else {
      const char* phrase = soup_status_get_phrase(status);
      page->Fail("服务器回答 " + std::to_string(status) + (phrase ? std::string("（") + phrase + "）" : std::string()));
    }
    return TRUE;
  }
  // Without this a response WebKit cannot display is silently dropped.
  if (IsAttachment(response) || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

// Where a page or a redirect may lead, as for the catalogue: the web only,
// and never from https back to plain http.
bool ClickPage::RefuseStep(const char* uri, bool redirect) {
  GCharPtr scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
  GCharPtr lower(g_ascii_strdown(scheme ? scheme.get() : "", -1));
  const std::string refused = RefusedStep(lower.get(), secure_, redirect);
  if (!refused.empty()) {
    Fail(refused);
    return true;
  }
  if (std::strcmp(lower.get(), "https") == 0) secure_ = true;
  return false;
}

// A server's redirect within the web shows here and in the resource's
// sent-request: WebKit asks no policy for it. One off the web (file:, ftp:)
// WebKit fails by itself before any signal names where it led.
void ClickPage::OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && *uri && static_cast<ClickPage*>(self)->RefuseStep(uri, true)) webkit_web_view_stop_loading(view);
}

void ClickPage::OnResourceStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer self) {
  if (resource != webkit_web_view_get_main_resource(view)) return;  // a page's pictures and scripts are its own affair
  // The resource may outlive the page: it holds the page only weakly.
  using WeakPage = std::weak_ptr<ClickPage*>;
  g_signal_connect_data(
      resource, "sent-request",
      G_CALLBACK(+[](WebKitWebResource*, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer weak) {
        if (auto page = static_cast<WeakPage*>(weak)->lock(); page && redirected) {
          (*page)->RefuseStep(webkit_uri_request_get_uri(request), true);
        }
      }),
      new WeakPage(static_cast<ClickPage*>(self)->self_),
      +[](gpointer weak, GClosure*) { delete static_cast<WeakPage*>(weak); }, G_CONNECT_DEFAULT);
}

// Nobody sees the hidden view, so a page's dialog is answered at once the way
// a user who wants nothing of it would: alert dismissed, confirm and prompt
// cancelled, and leaving a page allowed.
gboolean ClickPage::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:  // no text set: the prompt gives null
      break;
  }
  return TRUE;  // handled; WebKit closes it on return
}

gboolean ClickPage::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  auto* page = static_cast<ClickPage*>(self);
  switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED:
    case WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED:
      webkit_authentication_request_cancel(request);  // nothing to offer, nothing to click through
      return TRUE;
    default:
      break;
  }
  if (page->hooks_.answer_proxy_login && page->hooks_.answer_proxy_login(request)) return TRUE;
  page->login_ = AskForLogin(request, [page = std::weak_ptr<ClickPage*>(page->self_)] {
    if (auto alive = page.lock()) (*alive)->login_refused_ = true;
  });
  g_object_add_weak_pointer(G_OBJECT(page->login_), reinterpret_cast<gpointer*>(&page->login_));
  // The user may take longer than the page is given: its clock waits for the answer.
  page->clock_.Pause(g_get_monotonic_time());
  page->StartTimeOut();
  g_signal_connect(page->login_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* waiting = static_cast<ClickPage*>(data);
                     waiting->clock_.Resume(g_get_monotonic_time());
                     waiting->StartTimeOut();
                   }),
                   page);
  return TRUE;
}

gboolean ClickPage::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* page = static_cast<ClickPage*>(self);
  if (page->login_refused_) {  // the load ends as cancelled
    page->Fail("登录已取消");
    return TRUE;
  }
  // A response turned into a download, or one load replaced by the next.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return TRUE;
  }
  const std::string reason = "无法打开下载地址：" + std::string(error->message);
  // Network errors say what happened; WebKit's own ("FTP URLs are disabled")
  // may stand for a redirect off the web.
  if (error->domain == WEBKIT_NETWORK_ERROR || error->domain == WEBKIT_POLICY_ERROR) {
    page->Fail(reason);
  } else {
    page->FailUnlessRedirectedOffTheWeb(reason);
  }
  return TRUE;
}

gboolean ClickPage::OnTlsFailed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags, gpointer self) {
  static_cast<ClickPage*>(self)->Fail(CertificateFault(flags));
  return TRUE;  // no way to click through
}

void ClickPage::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* page = static_cast<ClickPage*>(self);
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    page->Fail("页面占用的内存超过上限，已被结束");
  } else if (reason == WEBKIT_WEB_PROCESS_CRASHED) {
    // WebKit also ends the web process this way when a server redirects
    // the page off the web (to file:), before any signal names the address.
    page->FailUnlessRedirectedOffTheWeb("页面进程意外退出");
  }
}

void ClickPage::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer self) {
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    static_cast<ClickPage*>(self)->Fail("页面没有响应，已停止");
  }
}

gboolean ClickPage::OnTimeOut(gpointer self) {
  auto* page = static_cast<ClickPage*>(self);
  page->time_out_ = 0;
  page->Fail("页面 " + std::to_string(kPageWaitUs / 1'000'000) + " 秒内没有开始下载，已停止");
  return G_SOURCE_REMOVE;
}

// WebKit only notices an unresponsive web process when it waits on it, and a
// hidden page gives it no reason to; a trivial script every second does.
gboolean ClickPage::OnProbeTick(gpointer self) {
  static_cast<ClickPage*>(self)->Probe();
  return G_SOURCE_CONTINUE;
}

void ClickPage::Probe() {
  if (settled_) return;
  const gint64 now = g_get_monotonic_time();
  if (probe_sent_us_ != 0) {
    if (now - probe_sent_us_ > kUnresponsiveUs) Fail("页面没有响应，已停止");
    return;
  }
  probe_sent_us_ = now;
  webkit_web_view_evaluate_javascript(
      view_.get(), "0", -1, nullptr, nullptr, cancellable_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (!gone) static_cast<ClickPage*>(self)->probe_sent_us_ = 0;  // any answer, even an error, is an answer
      },
      this);
}

}  // namespace zl::gtk
