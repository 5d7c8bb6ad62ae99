#pragma once
// The proxy the desktop's own rule gives for an address: GIO's proxy resolver,
// the source WebKit uses too (GNOME's proxy settings under GNOME, the proxy
// environment variables and no_proxy elsewhere).

#include <string>
#include <string_view>

namespace zl {

struct DesktopProxy {
  // The proxy as curl takes it ("http://host:3128", "socks5h://host:1080"),
  // without credentials; empty: go direct.
  std::string address;
  // The credentials the proxy address carried, percent-decoded; empty when none.
  std::string user;
  std::string password;
};

// Makes, on the calling thread, the part of GIO that the resolver and the
// toolkit both build on first use. GIO takes its module lock and each default's
// one-time guard in opposite orders, so a worker that makes the resolver while
// the toolkit starts on the main thread can deadlock with it (seen with GNOME's
// resolver on a keyfile settings backend). Call it on the main thread before any
// worker starts.
void PrepareDesktopProxyLookups();

// Asks the desktop's resolver on the calling thread, which it may block for a
// while (a PAC script, a settings lookup); call it from a worker thread. An
// address the resolver cannot answer, or answers with no proxy curl can use, goes
// direct. The answer for an address's scheme, host and port is kept for 5 s.
DesktopProxy ResolveDesktopProxy(std::string_view url);

// Forgets the answers kept, so that the next request of each address asks the
// resolver again: after the network changed, where the proxy may have too.
void ForgetDesktopProxies();

// One answer of the resolver ("direct://", "http://user:pass@host:port", ...) as
// curl takes it; false for a kind curl cannot use.
bool ProxyFromResolverAnswer(std::string_view answer, DesktopProxy& proxy);

// The first of the resolver's answers, a null-ended list in the order to try
// them, that curl can use; direct when none can. A rule "PROXY p:3128; DIRECT"
// reaches us as {"http://p:3128", "direct://"}: the proxy, not the way round it.
DesktopProxy FirstUsableProxy(const char* const* answers);

}  // namespace zl
