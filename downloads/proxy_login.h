#pragma once
// The desktop's proxy for the hidden browser. libsoup mishandles credentials in a
// proxy address (after the proxy's 407 it sends its retry to the proxy's own
// address), so when the desktop's proxy for an address carries credentials,
// WebKit is given the proxy without them and the proxy's login request is
// answered from them here. A SOCKS proxy asks for its login in its handshake,
// not with a login request, so it is given to WebKit with its credentials. A
// proxy without credentials stays WebKit's own business: the system's rule,
// and the login dialog when it asks.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gobject_ptr.h"

namespace zl::gtk {

class ProxyLogin {
 public:
  ProxyLogin();
  ~ProxyLogin();
  ProxyLogin(const ProxyLogin&) = delete;
  ProxyLogin& operator=(const ProxyLogin&) = delete;

  // Asks GIO's resolver, without blocking, for the proxy of `address`, sets
  // `data`'s proxy for it and then runs `ready`. A later call replaces an
  // earlier one still waiting, whose `ready` never runs.
  void Prepare(WebKitWebsiteDataManager* data, const std::string& address, std::function<void()> ready);
  // Answers the proxy's login request from the credentials of its address:
  // true when answered; false for another proxy, one without credentials, or
  // one that has refused them already.
  bool Answer(WebKitAuthenticationRequest* request) const;

 private:
  static void OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer self);
  void Apply(char** answers);

  GObjectPtr<GCancellable> lookup_;
  WebKitWebsiteDataManager* data_ = nullptr;
  std::function<void()> ready_;
  // The proxy whose address carried credentials, and those credentials.
  std::string host_;
  int port_ = 0;
  std::string user_;
  std::string password_;
};

}  // namespace zl::gtk
