#include "web/early_connection.h"

#include <glib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "web/desktop_proxy.h"

namespace zl {
namespace {

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first) freeaddrinfo(first);
  }
};

bool SameAddress(const sockaddr* a, const sockaddr_storage& b) {
  if (a->sa_family != b.ss_family) return false;
  if (a->sa_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(&b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a->sa_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
    return x->sin6_port == y->sin6_port && x->sin6_scope_id == y->sin6_scope_id &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

}  // namespace

std::shared_ptr<EarlyConnection> EarlyConnection::Begin(std::string_view url) {
  // A host name beyond ASCII is turned into its wire form by libcurl alone.
  if (!std::all_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return nullptr;
  }
  const std::string text(url);
  char* scheme_part = nullptr;
  char* host_part = nullptr;
  gint port = -1;
  if (!g_uri_split_network(text.c_str(), G_URI_FLAGS_NONE, &scheme_part, &host_part, &port, nullptr)) return nullptr;
  const std::string scheme = scheme_part ? scheme_part : "";
  const std::string host = host_part ? host_part : "";
  g_free(scheme_part);
  g_free(host_part);
  const bool https = g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
  if ((!https && g_ascii_strcasecmp(scheme.c_str(), "http") != 0) || host.empty()) return nullptr;
  if (port < 0) port = https ? 443 : 80;

  // Users behind a proxy reach the server only through it: nothing goes to
  // the server itself before the rule has said direct.
  if (!ResolveDesktopProxy(url).address.empty()) return nullptr;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // An address given as digits needs no name service at all.
  hints.ai_flags = AI_NUMERICSERV | (g_hostname_is_ip_address(host.c_str()) ? AI_NUMERICHOST : 0);
  AddressList found;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found.first) != 0 || !found.first) {
    return nullptr;
  }
  const addrinfo& address = *found.first;
  if (address.ai_addrlen > sizeof(sockaddr_storage)) return nullptr;
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return nullptr;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    close(fd);
    return nullptr;
  }
  std::shared_ptr<EarlyConnection> connection(new EarlyConnection);
  connection->socket_ = fd;
  std::memcpy(&connection->address_, address.ai_addr, address.ai_addrlen);
  connection->length_ = address.ai_addrlen;
  return connection;
}

EarlyConnection::~EarlyConnection() {
  if (socket_ >= 0) close(socket_);
}

int EarlyConnection::TakeFor(const sockaddr* address, socklen_t length, int wait_ms) {
  std::lock_guard lock(mutex_);
  if (socket_ < 0) return -1;
  const int fd = socket_;
  socket_ = -1;
  bool usable = length == length_ && SameAddress(address, address_);
  if (usable) {
    pollfd ready{fd, POLLOUT, 0};
    int polled = 0;
    do {
      polled = poll(&ready, 1, wait_ms > 0 ? wait_ms : -1);
    } while (polled < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    usable = polled == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  if (usable) {
    // Before the request nothing may have come: a server that has closed the
    // connection meanwhile would fail the request, where a new one succeeds.
    pollfd closed{fd, POLLIN | POLLRDHUP, 0};
    usable = poll(&closed, 1, 0) == 0;
  }
  if (!usable) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace zl
