#include "web/desktop_proxy.h"

#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zl {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// GIO names SOCKS proxies by version; curl's "h" forms let the proxy resolve the
// host name, which a name only the proxy knows needs.
std::string_view CurlScheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "https") return scheme;
  if (scheme == "socks5" || scheme == "socks") return "socks5h";
  if (scheme == "socks4a") return "socks4a";
  if (scheme == "socks4") return "socks4";
  return {};
}

}  // namespace

bool ProxyFromResolverAnswer(std::string_view answer, DesktopProxy& proxy) {
  proxy = {};
  if (answer == "direct://") return true;
  const std::string text(answer);
  std::unique_ptr<GUri, UriDeleter> uri(
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_NON_DNS), nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') return false;
  const std::string_view scheme = CurlScheme(g_uri_get_scheme(uri.get()));
  if (scheme.empty()) return false;
  // curl takes a proxy without a port as port 1080, whatever its kind.
  int port = g_uri_get_port(uri.get());
  if (port < 0) port = scheme == "http" ? 80 : scheme == "https" ? 443 : 1080;
  // Joined again without the credentials: g_uri_join brackets an IPv6 host.
  const GText address(g_uri_join(G_URI_FLAGS_NONE, std::string(scheme).c_str(), nullptr, g_uri_get_host(uri.get()),
                                 port, "", nullptr, nullptr));
  if (!address) return false;
  proxy.address = address.get();
  if (const char* user = g_uri_get_user(uri.get())) proxy.user = user;
  if (const char* password = g_uri_get_password(uri.get())) proxy.password = password;
  return true;
}

DesktopProxy FirstUsableProxy(const char* const* answers) {
  DesktopProxy proxy;
  // The resolver lists what to try in order; the first that curl can use wins.
  for (const char* const* answer = answers; answer != nullptr && *answer != nullptr; ++answer) {
    if (ProxyFromResolverAnswer(*answer, proxy)) return proxy;
  }
  return {};
}

namespace {

// GIO's libproxy resolver hands every lookup to a thread of its own and back,
// which cost a 1 KiB request on loopback about a third more. The answer for an
// origin is kept a few seconds: the program asks one or two servers, again and
// again, and a change of the desktop's settings is seen within that time.
constexpr auto kKeptFor = std::chrono::seconds(5);

struct KeptAnswer {
  DesktopProxy proxy;
  std::chrono::steady_clock::time_point until;
};

std::mutex kept_mutex;
std::map<std::string, KeptAnswer, std::less<>> kept;  // by origin: "http://host:port"

// The scheme, host and port of an address, or empty when it has none.
std::string OriginOf(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  std::string_view origin = url.substr(0, authority_end);
  // Credentials in the address do not change the proxy.
  if (const std::size_t at = origin.rfind('@'); at != std::string_view::npos && at > scheme_end) {
    return std::string(origin.substr(0, scheme_end + 3)) + std::string(origin.substr(at + 1));
  }
  return std::string(origin);
}

DesktopProxy AskResolver(std::string_view url) {
  DesktopProxy proxy;
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not ours to release
  if (resolver == nullptr) return proxy;
  const std::string address(url);
  GError* error = nullptr;
  char** answers = g_proxy_resolver_lookup(resolver, address.c_str(), nullptr, &error);
  if (answers == nullptr) {
    g_clear_error(&error);
    return proxy;
  }
  proxy = FirstUsableProxy(answers);
  g_strfreev(answers);
  return proxy;
}

}  // namespace

void PrepareDesktopProxyLookups() {
  // The file system default: GTK makes it first thing, and GNOME's resolver needs
  // it while it holds the module lock, through its settings.
  g_vfs_get_default();  // not ours to release
}

void ForgetDesktopProxies() {
  std::lock_guard lock(kept_mutex);
  kept.clear();
}

DesktopProxy ResolveDesktopProxy(std::string_view url) {
  const std::string origin = OriginOf(url);
  const auto now = std::chrono::steady_clock::now();
  if (!origin.empty()) {
    std::lock_guard lock(kept_mutex);
    if (const auto found = kept.find(origin); found != kept.end() && now < found->second.until) {
      return found->second.proxy;
    }
  }
  // The resolver is asked for the origin alone: the answer is kept for the
  // origin anyway, and GNOME's resolver refuses an address whose query holds
  // escapes that are not UTF-8 (a name in code page 936), which would send
  // every request to that origin direct for a while.
  DesktopProxy proxy = AskResolver(origin.empty() ? url : origin + "/");
  if (!origin.empty()) {
    std::lock_guard lock(kept_mutex);
    kept.insert_or_assign(origin, KeptAnswer{proxy, now + kKeptFor});
  }
  return proxy;
}

}  // namespace zl
