#pragma once
// The request object behind WebRequest: one libcurl easy handle with the
// operations WebRequest drives, in the manner of a platform HTTP request object.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/text.h"
#include "web/body_budget.h"
#include "web/early_connection.h"

namespace zl {

struct CurlLibrary;

// Opens and initialises libcurl for the whole process and ignores SIGPIPE, as
// the first request does on its own; later calls do nothing. Safe from any
// thread. False when libcurl cannot be used: then every request fails.
bool InitHttp();

// The largest response body a request accepts.
inline constexpr std::size_t kMaxResponseBody = std::size_t{256} << 20;

// Why the last Send gave no response.
enum class SendFailure {
  kNone,       // a response arrived, whatever its status
  kNotOpen,    // no request was opened
  kTransport,  // the connection or the transfer failed
  kTimedOut,   // set-up or the transfer outlasted its time-out
  kTooLarge,   // the body outgrew the largest this object accepts
  kUnwanted,   // the caller's check said the response was no longer wanted
  kRefused,    // libcurl refused a setting a safety rule or a bound rests on
};

// What kind of transport failure the last Send met, as far as it tells the user
// anything.
enum class TransportTrouble {
  kNone,
  kNoSuchHost,    // the server's or the proxy's name did not resolve
  kNoConnection,  // nothing answered at the address, or the connection broke
  kProxyLogin,    // the proxy wants credentials we do not have
  kCertificate,   // the server's certificate was not trusted
  kOther,
};

// The response body while it arrives: one buffer sized from Content-Length when
// the server announced one, else blocks that grow with what arrives, joined
// once at the end. Memory follows what arrived instead of doubling.
class BodyBuffer {
 public:
  void Reserve(std::size_t bytes);
  void Append(const std::uint8_t* data, std::size_t length);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The start of the body that lies in one piece: all of it when it was
  // reserved from Content-Length, else its first block.
  std::span<const std::uint8_t> Head() const;
  void Clear();
  // The whole body in one buffer; the blocks are freed as they are copied.
  Bytes Take();

 private:
  std::vector<Bytes> blocks_;
  std::size_t size_ = 0;
};

// The request object: operations fail by returning false, reads that fail give
// the empty value. One request at a time per object; settings made before Open
// (time-outs, proxy, credentials, options) last for the object's life.
class HttpRequest {
 public:
  // Null when libcurl cannot be opened or cannot make a handle.
  static std::shared_ptr<HttpRequest> Create();
  // The same on the given functions instead of the process's libcurl.
  static std::shared_ptr<HttpRequest> Create(const CurlLibrary& library);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Milliseconds for each phase: resolving and connecting bound the set-up, send
  // and receive bound how long the transfer may go without moving a byte (curl
  // looks about once a second, so a stall ends up to a second after its bound).
  // 0 means no bound; a negative value fails. Defaults: resolution within the
  // connect bound, 60000 to connect, 30000 to send, 30000 to receive.
  bool SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms);
  // A bound on the whole request, set-up to the body's last byte, however
  // steadily it moves; 0 (the default) means none. Fails for a negative value.
  bool SetTransferBound(std::chrono::milliseconds bound);
  // Ends a transfer that moves fewer than `bytes_per_second` for `window` on end
  // (curl's low-speed limit: it times out with curl's message); 0 for either
  // means none, the default. A transfer that keeps above it may take any time.
  bool SetLowSpeedBound(std::size_t bytes_per_second, std::chrono::seconds window);
  // Whether a Send whose transfer broke off or timed out in the body of a 200 or
  // 206 keeps what arrived of it (CutBody, CutHeaders), for the next request to
  // ask only for the rest. Default: no. Not counted in a body budget.
  void SetKeepCutBody(bool keep) { keep_cut_body_ = keep; }
  // A connection begun before this object was made: the next Send that goes
  // direct and connects to its address sends over it instead of connecting
  // again. Dropped (closed) by that Send whether it was used or not.
  void SetEarlyConnection(std::shared_ptr<EarlyConnection> connection) { early_ = std::move(connection); }
  // setting 0: the desktop's proxy rule for each address, the default (GIO's
  // resolver: GNOME's settings, or http_proxy, https_proxy and no_proxy);
  // 1: direct; 2: through the proxy server `server` ("host:port" or a proxy URL).
  bool SetProxy(int setting, std::string_view server);
  // flag 1: credentials for the proxy (Basic, Digest and others as the proxy asks),
  // before those the desktop's proxy address carries; flag 0: for the server.
  bool SetProxyCredentials(std::string_view user, std::string_view password, int flag);
  // Starts a new request: forgets the previous one's headers and response.
  // Fails for anything but an http or https address, and for asynchronous use.
  bool Open(std::string_view method, std::string_view url, bool asynchronous = false);
  // Option 6 is whether redirects are followed (default: yes, up to 10).
  bool SetOption(int index, int value);
  // Lowers the largest body this object accepts (1 to kMaxResponseBody bytes).
  bool SetMaxResponseBody(std::size_t bytes);
  // A budget this object's body takes from while it arrives and while it is
  // held, shared with other requests; a body that does not fit fails the Send
  // (kTooLarge). Null: none. Lasts for the object's life.
  void SetBodyBudget(std::shared_ptr<BodyBudget> budget);
  // A check consulted while the response arrives: with every piece of the body
  // and about once a second while nothing moves. When it says false, the
  // transfer is abandoned and Send fails (kUnwanted). Lasts for the object's
  // life; an empty function removes it. Called on the thread that sends.
  void SetStillWanted(std::function<bool()> still_wanted);
  // Shown the body of a successful (2xx) response while it arrives: the start
  // that lies in one piece (all of it when the server announced its length),
  // at most once per `every`, first `every` after the body began; the body's
  // end is not told (Send gives the whole). Called on the thread that sends, from
  // within the transfer: the bytes are valid only during the call. Lasts for
  // the object's life; an empty function removes it.
  using BodySoFar = std::function<void(std::span<const std::uint8_t> start)>;
  void SetBodySoFar(BodySoFar seen, std::chrono::milliseconds every);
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
  // Why the last Send failed, and a short English line saying how (curl's own
  // message for a transport failure); kNone and empty after a success.
  SendFailure LastFailure() const { return failure_; }
  const Text& FailureText() const { return failure_text_; }
  TransportTrouble LastTrouble() const { return trouble_; }
  // What arrived of the body of a response the last Send lost, that response's
  // status and header lines; empty and 0 unless SetKeepCutBody is on.
  Bytes TakeCutBody() { return std::exchange(cut_body_, {}); }
  int CutStatus() const { return cut_status_; }
  const Text& CutHeaders() const { return cut_headers_; }

 private:
  struct Handle;
  class HeaderList;
  HttpRequest() = default;

  // The steps of Send, each setting one group of curl's options.
  void SetTransferOptions();
  // Sets an option a rule rests on; the first refusal is kept to fail the Send with.
  template <typename Value>
  void SetRule(int option, Value value, const char* rule);
  // Takes the desktop's proxy for the address, under the desktop rule.
  void ChooseProxy();
  void SetProxyAndCredentials();
  // Lets curl take the early connection, when this Send goes direct.
  void OfferEarlyConnection();
  // After a Send: whether the proxy takes Basic alone, for the next request.
  void LearnProxyLogin();
  const Text& ProxyUser() const;
  std::string ProxyLoginKey() const;
  void SetMethodAndBody(std::span<const std::uint8_t> body);
  // False when a line could not be listed.
  bool ListHeaders(HeaderList& headers) const;
  // Records why a transfer that ended with `result` gave no response; true when it did.
  bool Succeeded(int result, const char* error);
  // Whether the proxy answered an https tunnel with 407, asking for a login.
  bool ProxyRefusedTunnel() const;

  void ForgetResponse();
  // Takes from the budget so that `held` bytes are covered; false when they do not fit.
  bool CoverFromBudget(std::size_t held);
  void ReturnBudget();
  void Fail(SendFailure failure, Text text);
  long long SetupBoundMs() const;
  // The server and proxy whose connection a request to `url` can use.
  std::string ServerKey(std::string_view url) const;

  std::unique_ptr<Handle> handle_;

  // Object settings.
  int resolve_ms_ = 0;
  int connect_ms_ = 60000;
  int send_ms_ = 30000;
  int receive_ms_ = 30000;
  long long transfer_bound_ms_ = 0;
  long low_speed_bytes_ = 0;
  long low_speed_seconds_ = 0;
  bool keep_cut_body_ = false;
  enum class ProxyRule { kDesktop, kDirect, kServer };
  ProxyRule proxy_rule_ = ProxyRule::kDesktop;
  Text proxy_;  // the server of kServer; per Send, the desktop's proxy of kDesktop
  Text desktop_proxy_user_, desktop_proxy_password_;
  Text proxy_user_, proxy_password_;
  Text server_user_, server_password_;
  bool follow_redirects_ = true;
  std::size_t max_body_ = kMaxResponseBody;
  std::function<bool()> still_wanted_;
  BodySoFar body_so_far_;
  std::chrono::milliseconds body_so_far_every_{0};
  std::shared_ptr<BodyBudget> budget_;
  std::shared_ptr<EarlyConnection> early_;
  int early_socket_ = -1;  // the early connection curl took in this Send, until it is set up

  // The request being made.
  Text method_;
  Text url_;
  TextList header_lines_;

  // The response.
  bool received_ = false;
  int status_ = 0;
  Text header_text_;
  BodyBuffer arriving_;           // the body during Send
  Bytes body_;                    // the whole body after it
  std::size_t budget_taken_ = 0;  // covers arriving_ or body_
  bool body_too_large_ = false;
  bool over_budget_ = false;
  Text refused_;  // the first rule libcurl refused in this Send
  bool unwanted_ = false;
  bool stalled_ = false;
  // When the body began arriving, or was last shown to body_so_far_.
  std::chrono::steady_clock::time_point body_so_far_at_{};
  SendFailure failure_ = SendFailure::kNone;
  TransportTrouble trouble_ = TransportTrouble::kNone;
  Text failure_text_;
  Bytes cut_body_;
  int cut_status_ = 0;
  Text cut_headers_;
};

using RequestObject = std::shared_ptr<HttpRequest>;
}  // namespace zl
