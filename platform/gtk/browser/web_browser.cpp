// The browser module: hidden WebKit views that download what they cannot show.

#include <webkit2/webkit2.h>

#include <cstring>

#include "platform/gtk/browser/browser_module.h"
#include "platform/gtk/browser/download_session.h"

namespace zl::gtk {
namespace {

// There are no headers when the response did not come over HTTP. Only the start is compared,
// without regard to case, so "Attachment; filename=a.zip" counts and "inline" does not.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition && g_ascii_strncasecmp(disposition, "attachment", std::strlen("attachment")) == 0;
}

// Without this a response WebKit cannot display is silently dropped.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves navigation and new-window decisions to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  // An attachment is downloaded even when WebKit could display its type.
  if (IsAttachment(response) || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  BeginDownloadSession(download);
}

}  // namespace
}  // namespace zl::gtk

extern "C" {

void* zl_browser_create(void) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // Turns the floating reference into a strong one, so the returned pointer stays valid without a
  // container to own the view.
  g_object_ref_sink(view);  // never put into a window: it stays hidden
  // Views made this way share the default context. Connecting once per view would start two
  // sessions for each download as soon as there were two views.
  static bool context_connected = false;
  if (!context_connected) {
    g_signal_connect(webkit_web_view_get_context(view), "download-started",
                     G_CALLBACK(zl::gtk::OnDownloadStarted), nullptr);
    context_connected = true;
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(zl::gtk::OnDecidePolicy), nullptr);
  return view;
}

void zl_browser_navigate(void* browser, const char* utf8_address) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(browser), utf8_address);
}

}
