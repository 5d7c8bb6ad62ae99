#pragma once
// A connection to a request's server, begun before libcurl is loaded: the
// connection needs only the desktop's proxy answer and a socket, while libcurl
// and the twenty-odd libraries it brings take milliseconds to load. The request
// object then sends over it instead of connecting (HttpRequest::SetEarlyConnection).
//
//   auto early = EarlyConnection::Begin(url);  // on a worker: asks the proxy rule, connects
//   ... load what the request needs ...
//   request->SetEarlyConnection(early);         // the next Send uses it when it is to that address

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace zl {

class EarlyConnection {
 public:
  // Asks the desktop's proxy rule for `url` on the calling thread (which it may
  // block, as ResolveDesktopProxy does) and, only when the answer is direct,
  // resolves the host and starts connecting to its first address without
  // waiting for the handshake. Null when a proxy applies, the address is not
  // http or https, or no connection could be begun: the request then connects
  // as it always does.
  static std::shared_ptr<EarlyConnection> Begin(std::string_view url);

  ~EarlyConnection();
  EarlyConnection(const EarlyConnection&) = delete;
  EarlyConnection& operator=(const EarlyConnection&) = delete;

  // Hands the connection over, once, when it goes to `address`, its
  // handshake completes within `wait_ms` (0: no bound) and the server has not
  // closed it or sent anything meanwhile; the caller owns the descriptor then.
  // -1 otherwise, and the connection is closed.
  int TakeFor(const sockaddr* address, socklen_t length, int wait_ms);

 private:
  EarlyConnection() = default;

  std::mutex mutex_;
  int socket_ = -1;
  sockaddr_storage address_{};
  socklen_t length_ = 0;
};

}  // namespace zl
