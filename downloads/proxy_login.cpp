/*
 * Points WebKit at the system's proxy and keeps that proxy's credentials for its login request.
 * Prepare starts a lookup, OnLookedUp receives it, Apply sets WebKit's proxy and fills the
 * credential fields, and only then does the caller's `ready` run. Answer later compares a request
 * with those fields. Each Prepare cancels the lookup before it, and so does the destructor.
 */
#include "downloads/proxy_login.h"

#include <memory>

namespace zl::gtk {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// An address may leave out its port, but Apply needs a number for the address it rebuilds and
// Answer for its comparison. An https proxy without a port gives 443; a scheme other than http and
// https gives 1080.
int PortOf(GUri* uri) {
  const int port = g_uri_get_port(uri);
  if (port > 0) return port;
  const std::string scheme = g_uri_get_scheme(uri);
  return scheme == "http" ? 80 : scheme == "https" ? 443 : 1080;
}

}  // namespace

ProxyLogin::ProxyLogin() = default;

ProxyLogin::~ProxyLogin() {
  if (lookup_) g_cancellable_cancel(lookup_.get());
}

void ProxyLogin::Prepare(WebKitWebsiteDataManager* data, const std::string& address, std::function<void()> ready) {
  if (lookup_) g_cancellable_cancel(lookup_.get());
  lookup_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  // Held without a reference, so the data manager must outlive the lookup.
  data_ = data;
  ready_ = std::move(ready);
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), address.c_str(), lookup_.get(), OnLookedUp, this);
}

void ProxyLogin::OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  char** answers = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
  // This check comes before any use of `self`: the destructor cancels too, so the object may be
  // gone by now.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // replaced, or the browser is gone
    g_error_free(error);
    return;
  }
  g_clear_error(&error);
  auto* login = static_cast<ProxyLogin*>(self);
  // After a failed lookup `answers` is null; Apply then chooses WebKit's default mode, and `ready`
  // still runs.
  login->Apply(answers);
  g_strfreev(answers);
  login->lookup_.reset();
  // Moved out, with `lookup_` already reset, because `ready` may call Prepare again, which fills
  // both members anew.
  std::function<void()> ready = std::move(login->ready_);
  if (ready) ready();
}

void ProxyLogin::Apply(char** answers) {
  // Cleared first, so that each way out below that sets no credentials leaves `user_` empty and
  // Answer declines.
  host_.clear();
  port_ = 0;
  user_.clear();
  password_.clear();
  // The first answer is the one the system would use; WebKit tries no others.
  UriPtr uri;
  if (answers != nullptr && answers[0] != nullptr && std::string_view(answers[0]) != "direct://") {
    uri.reset(g_uri_parse(answers[0], static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_NON_DNS), nullptr));
  }
  if (!uri || g_uri_get_user(uri.get()) == nullptr || g_uri_get_host(uri.get()) == nullptr) {
    webkit_website_data_manager_set_network_proxy_settings(data_, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
    return;
  }
  if (g_str_has_prefix(g_uri_get_scheme(uri.get()), "socks")) {
    // A SOCKS proxy asks for its login in the handshake, which GIO answers from
    // the address: no login request comes to answer, so it keeps its credentials.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(answers[0], nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    return;
  }
  host_ = g_uri_get_host(uri.get());
  port_ = PortOf(uri.get());
  user_ = g_uri_get_user(uri.get());
  if (const char* password = g_uri_get_password(uri.get())) password_ = password;
  // The same scheme, host and port without the user and password, which stay in the fields above
  // for Answer.
  GCharPtr bare(
      g_uri_join(G_URI_FLAGS_NONE, g_uri_get_scheme(uri.get()), nullptr, host_.c_str(), port_, "", nullptr, nullptr));
  // The rule is the one for this click's address, its redirects included.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(bare.get(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

bool ProxyLogin::Answer(WebKitAuthenticationRequest* request) const {
  // A retry means that the proxy has refused these credentials; sending them again would only
  // repeat the refusal. Host and port must both match, so the credentials go to no other proxy.
  if (user_.empty() || !webkit_authentication_request_is_for_proxy(request) ||
      webkit_authentication_request_is_retry(request) || host_ != webkit_authentication_request_get_host(request) ||
      port_ != static_cast<int>(webkit_authentication_request_get_port(request))) {
    return false;
  }
  WebKitCredential* credential =
      webkit_credential_new(user_.c_str(), password_.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return true;
}

}  // namespace zl::gtk
