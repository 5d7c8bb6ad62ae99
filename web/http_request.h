#pragma once
// The request object behind WebRequest: one libcurl easy handle with the
// operations WebRequest drives, in the manner of a platform HTTP request object.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace zl {

// Opens and initialises libcurl for the whole process and ignores SIGPIPE, as
// the first request does on its own; later calls do nothing. Safe from any
// thread. False when libcurl cannot be used: then every request fails.
bool InitHttp();

// The largest response body a request accepts.
inline constexpr std::size_t kMaxResponseBody = std::size_t{256} << 20;

// The request object: operations fail by returning false, reads that fail give
// the empty value. One request at a time per object; settings made before Open
// (time-outs, proxy, credentials, options) last for the object's life.
class HttpRequest {
 public:
  // Null when libcurl cannot be opened or cannot make a handle.
  static std::shared_ptr<HttpRequest> Create();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Milliseconds for each phase: resolving and connecting bound the set-up, send
  // and receive bound how long the transfer may go without moving a byte (curl
  // looks about once a second, so a stall ends up to a second after its bound).
  // 0 means no bound; a negative value fails. Defaults: resolution within the
  // connect bound, 60000 to connect, 30000 to send, 30000 to receive.
  bool SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms);
  // setting 0 or 1: direct; 2: through the proxy server `server` ("host:port").
  bool SetProxy(int setting, std::string_view server);
  // flag 1: credentials for the proxy (Basic, Digest and others as the proxy asks);
  // flag 0: for the server.
  bool SetProxyCredentials(std::string_view user, std::string_view password, int flag);
  // Starts a new request: forgets the previous one's headers and response.
  // Fails for anything but an http or https address, and for asynchronous use.
  bool Open(std::string_view method, std::string_view url, bool asynchronous = false);
  // Option 6 is whether redirects are followed (default: yes, up to 10).
  bool SetOption(int index, int value);
  // Lowers the largest body this object accepts (1 to kMaxResponseBody bytes).
  bool SetMaxResponseBody(std::size_t bytes);
  // Fails for an empty or malformed name and for line breaks in the value.
  // A later header of the same name (any case) replaces the earlier one.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  // Sends the request with `body` and waits for the whole response.
  bool Send(std::span<const std::uint8_t> body = {});
  bool Send(std::string_view body);

  // The response body; empty until a Send succeeds.
  const Bytes& ResponseBody() const { return body_; }
  // Hands the response body over without copying it; the object keeps none.
  Bytes TakeResponseBody();
  // The header lines of the final response, each ending in CR LF.
  Text GetallResponseHeaders() const;
  // The status code of the final response; 0 until a Send succeeds.
  int Status() const;

 private:
  struct Handle;
  HttpRequest() = default;

  void ForgetResponse();
  long long SetupBoundMs() const;

  std::unique_ptr<Handle> handle_;

  // Object settings.
  int resolve_ms_ = 0;
  int connect_ms_ = 60000;
  int send_ms_ = 30000;
  int receive_ms_ = 30000;
  Text proxy_;
  Text proxy_user_, proxy_password_;
  Text server_user_, server_password_;
  bool follow_redirects_ = true;
  std::size_t max_body_ = kMaxResponseBody;

  // The request being made.
  Text method_;
  Text url_;
  TextList header_lines_;

  // The response.
  bool received_ = false;
  int status_ = 0;
  Text header_text_;
  Bytes body_;
  bool body_too_large_ = false;
};

using RequestObject = std::shared_ptr<HttpRequest>;
}  // namespace zl
