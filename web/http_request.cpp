#include "web/http_request.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>

#include <sys/socket.h>

#include "platform/text/code_page.h"
#include "platform/text/web_address.h"
#include "web/connection_share.h"
#include "web/curl_library.h"
#include "web/desktop_proxy.h"

namespace zl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr int kRedirectOption = 6;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Whether a header line as we keep it ("Name: value" or "Name;") is for `name`.
bool IsHeaderFor(std::string_view line, std::string_view name) {
  return line.size() > name.size() && StartsWithNoCase(line, name) &&
         (line[name.size()] == ':' || line[name.size()] == ';');
}

bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The address as it goes on the wire: the code-page-936 text as UTF-8, with
// everything outside printable ASCII percent-encoded, as browsers send it.
// Empty when the address holds control characters.
std::string WireUrl(std::string_view url) {
  const bool ascii = std::all_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string utf8 = ascii ? std::string(url) : Utf8FromCp936(url);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string wire;
  wire.reserve(utf8.size());
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return {};
    if (u >= 0x80 || u == ' ') {
      wire += '%';
      wire += kHex[u >> 4];
      wire += kHex[u & 0x0F];
    } else {
      wire += c;
    }
  }
  return wire;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Blocks of a body without Content-Length: the first small, as most such bodies
// are, each next one as large as all before it, up to a bound, so that a large
// body takes few blocks and no block reserves much more than has arrived.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

}  // namespace

void BodyBuffer::Reserve(std::size_t bytes) {
  if (blocks_.empty()) blocks_.emplace_back().reserve(bytes);
}

void BodyBuffer::Append(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(std::clamp(size_, kFirstBlock, kLargestBlock));
    }
    Bytes& block = blocks_.back();
    const std::size_t taken = std::min(length, block.capacity() - block.size());
    block.insert(block.end(), data, data + taken);
    data += taken;
    length -= taken;
    size_ += taken;
  }
}

std::span<const std::uint8_t> BodyBuffer::Head() const {
  if (blocks_.empty()) return {};
  return blocks_.front();
}

void BodyBuffer::Clear() {
  // Not "= {}": that keeps the capacity.
  std::vector<Bytes>().swap(blocks_);
  size_ = 0;
}

Bytes BodyBuffer::Take() {
  Bytes whole;
  if (blocks_.size() == 1 && blocks_.front().size() > blocks_.front().capacity() / 2) {
    whole = std::move(blocks_.front());  // sized from Content-Length, or nearly full
  } else {
    whole.reserve(size_);
    for (Bytes& block : blocks_) {
      whole.insert(whole.end(), block.begin(), block.end());
      Bytes().swap(block);  // freed at once, so the copy never holds the body twice
    }
  }
  Clear();
  return whole;
}

struct HttpRequest::Handle {
  const CurlLibrary& api;
  CURL* curl = nullptr;
  // The server (and proxy) its connection was last made to; empty for none.
  std::string server;
  explicit Handle(const CurlLibrary& library) : api(library), curl(TakeHandle(library)) {}
  // Its open connection stays with it for the next request to the same server.
  ~Handle() { GiveBackHandle(api, curl, std::move(server)); }
  // Trades this handle for an idle one that holds a connection to `key`.
  void UseConnectionTo(const std::string& key) {
    if (key == server) return;
    if (CURL* idle = TakeIdleHandleFor(key)) {
      GiveBackHandle(api, curl, std::move(server));
      curl = idle;
      server = key;
    }
  }

  // Per Send: the stall clock behind the phase time-outs.
  Clock::time_point last_activity;
  curl_off_t last_down = -1;
  curl_off_t last_up = -1;
  bool connected = false;   // set-up done, the request or response is moving
  int response_status = 0;  // of the response whose headers are arriving

  // libcurl's callbacks; `self` is the HttpRequest.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total, curl_off_t up_now);
};

// The request's header lines for curl, freed with the holder.
class HttpRequest::HeaderList {
 public:
  explicit HeaderList(const CurlLibrary& api) : api_(api) {}
  ~HeaderList() { api_.slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  // False when curl could not take the line; the list stays as it was.
  bool Append(const char* line) {
    curl_slist* longer = api_.slist_append(list_, line);
    if (longer == nullptr) return false;
    list_ = longer;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  const CurlLibrary& api_;
  curl_slist* list_ = nullptr;
};

bool InitHttp() { return OpenCurl() != nullptr; }

std::shared_ptr<HttpRequest> HttpRequest::Create() {
  const CurlLibrary* curl = OpenCurl();
  if (curl == nullptr) return nullptr;
  return Create(*curl);
}

std::shared_ptr<HttpRequest> HttpRequest::Create(const CurlLibrary& library) {
  std::shared_ptr<HttpRequest> request(new HttpRequest());
  request->handle_ = std::make_unique<Handle>(library);
  if (request->handle_->curl == nullptr) return nullptr;
  return request;
}

HttpRequest::~HttpRequest() { ReturnBudget(); }

bool HttpRequest::SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  if (resolve_ms < 0 || connect_ms < 0 || send_ms < 0 || receive_ms < 0) return false;
  resolve_ms_ = resolve_ms;
  connect_ms_ = connect_ms;
  send_ms_ = send_ms;
  receive_ms_ = receive_ms;
  return true;
}

bool HttpRequest::SetTransferBound(std::chrono::milliseconds bound) {
  if (bound.count() < 0) return false;
  transfer_bound_ms_ = bound.count();
  return true;
}

bool HttpRequest::SetLowSpeedBound(std::size_t bytes_per_second, std::chrono::seconds window) {
  if (bytes_per_second > static_cast<std::size_t>(LONG_MAX) || window.count() < 0 || window.count() > LONG_MAX) {
    return false;
  }
  const bool none = bytes_per_second == 0 || window.count() == 0;
  low_speed_bytes_ = none ? 0 : static_cast<long>(bytes_per_second);
  low_speed_seconds_ = none ? 0 : static_cast<long>(window.count());
  return true;
}

bool HttpRequest::SetProxy(int setting, std::string_view server) {
  if (setting == 0 || setting == 1) {
    proxy_rule_ = setting == 0 ? ProxyRule::kDesktop : ProxyRule::kDirect;
    proxy_.clear();
    return true;
  }
  if (setting != 2 || server.empty() || HasLineBreakOrZero(server)) return false;
  proxy_rule_ = ProxyRule::kServer;
  proxy_ = Text(server);
  return true;
}

bool HttpRequest::SetProxyCredentials(std::string_view user, std::string_view password, int flag) {
  if (HasLineBreakOrZero(user) || HasLineBreakOrZero(password)) return false;
  if (flag == 1) {
    proxy_user_ = Text(user);
    proxy_password_ = Text(password);
  } else if (flag == 0) {
    server_user_ = Text(user);
    server_password_ = Text(password);
  } else {
    return false;
  }
  return true;
}

bool HttpRequest::Open(std::string_view method, std::string_view url, bool asynchronous) {
  method_.clear();
  url_.clear();
  header_lines_ = {};
  ForgetResponse();
  if (asynchronous || method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) return false;
  // Nothing but http and https: an address from elsewhere must not reach local
  // files or other protocols.
  if (!IsWebAddress(url)) return false;
  std::string wire = WireUrl(url);
  if (wire.empty()) return false;
  method_ = Text(method);
  url_ = std::move(wire);
  return true;
}

bool HttpRequest::SetOption(int index, int value) {
  if (index != kRedirectOption) return false;
  follow_redirects_ = value != 0;
  return true;
}

bool HttpRequest::SetMaxResponseBody(std::size_t bytes) {
  if (bytes == 0 || bytes > kMaxResponseBody) return false;
  max_body_ = bytes;
  return true;
}

void HttpRequest::SetBodyBudget(std::shared_ptr<BodyBudget> budget) {
  ReturnBudget();
  budget_ = std::move(budget);
  if (budget_ && !CoverFromBudget(arriving_.size() + body_.size())) {
    // A body held from before that no longer fits is dropped rather than left uncounted.
    ForgetResponse();
  }
}

bool HttpRequest::CoverFromBudget(std::size_t held) {
  if (!budget_ || held <= budget_taken_) return true;
  if (!budget_->Take(held - budget_taken_)) return false;
  budget_taken_ = held;
  return true;
}

void HttpRequest::ReturnBudget() {
  if (budget_ && budget_taken_ > 0) budget_->Give(budget_taken_);
  budget_taken_ = 0;
}

void HttpRequest::SetStillWanted(std::function<bool()> still_wanted) { still_wanted_ = std::move(still_wanted); }

void HttpRequest::SetBodySoFar(BodySoFar seen, std::chrono::milliseconds every) {
  body_so_far_ = std::move(seen);
  body_so_far_every_ = std::max(every, std::chrono::milliseconds(0));
}

bool HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (url_.empty() || name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar) ||
      HasLineBreakOrZero(value)) {
    return false;
  }
  // curl drops a header written "Name:" and sends "Name;" as an empty header.
  Text line = value.empty() ? TextConcat(name, ";") : TextConcat(name, ": ", value);
  TextList kept;
  for (const Text& earlier : header_lines_) {
    if (!IsHeaderFor(earlier, name)) kept.Append(earlier);
  }
  kept.Append(std::move(line));
  header_lines_ = std::move(kept);
  return true;
}

const Text& HttpRequest::ProxyUser() const { return proxy_user_.empty() ? desktop_proxy_user_ : proxy_user_; }

std::string HttpRequest::ServerKey(std::string_view url) const {
  std::string origin = OriginOf(url);
  if (origin.empty() || proxy_.empty()) return origin;
  // Whose login a connection to the proxy carries: some logins hold for the
  // connection (NTLM), so no one else's request may take it.
  const Text& user = ProxyUser();
  const std::string via = " via " + proxy_ + (user.empty() ? "" : " as " + user);
  // Plain http through an http proxy goes over the proxy's own connection,
  // whichever server it names (curl reuses it so); https and SOCKS tunnel to
  // one server each.
  const bool http_proxy = proxy_.find("://") == std::string::npos || StartsWithNoCase(proxy_, "http://") ||
                          StartsWithNoCase(proxy_, "https://");
  if (http_proxy && origin.starts_with("http://")) return "http" + via;
  return origin + via;
}

long long HttpRequest::SetupBoundMs() const {
  // Name resolution counts within the connect bound, as curl times them together.
  return connect_ms_ == 0 ? 0 : static_cast<long long>(resolve_ms_) + connect_ms_;
}

void HttpRequest::ForgetResponse() {
  received_ = false;
  status_ = 0;
  header_text_.clear();
  arriving_.Clear();
  Bytes().swap(body_);
  ReturnBudget();
}

void HttpRequest::Fail(SendFailure failure, Text text) {
  const int status = handle_ ? handle_->response_status : 0;
  const bool cut = failure == SendFailure::kTimedOut || failure == SendFailure::kTransport;
  if (keep_cut_body_ && cut && (status == 200 || status == 206) && !arriving_.empty()) {
    cut_body_ = arriving_.Take();
    cut_status_ = status;
    cut_headers_ = header_text_;
  }
  ForgetResponse();
  failure_ = failure;
  failure_text_ = std::move(text);
}

std::size_t HttpRequest::Handle::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  Handle& handle = *request.handle_;
  const std::string_view line(data, size * count);
  handle.last_activity = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect, an authentication round or a
    // 100 Continue): only the final one's headers and body count.
    request.header_text_.clear();
    request.arriving_.Clear();
    request.ReturnBudget();
    long code = 0;
    handle.api.easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &code);
    handle.response_status = static_cast<int>(code);
    return line.size();
  }
  std::string_view content = line;
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
  if (content.empty()) {
    // End of a header block. A redirect about to be followed goes back to set-up.
    if (request.follow_redirects_ && IsRedirectStatus(handle.response_status)) handle.connected = false;
    return line.size();
  }
  request.header_text_.append(content);
  request.header_text_.append("\r\n");
  return line.size();
}

std::size_t HttpRequest::Handle::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<HttpRequest*>(self);
  BodyBuffer& body = request.arriving_;
  const std::size_t length = size * count;
  if (request.still_wanted_ && !request.still_wanted_()) {
    request.unwanted_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (length > request.max_body_ - body.size()) {
    request.body_too_large_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // What the body holds after this piece; the announced length when that is reserved.
  std::size_t held = body.size() + length;
  std::size_t reserve = 0;
  if (body.empty()) {
    // Sized once from Content-Length, so the body is copied once and never moved;
    // never beyond the cap, whatever the server announces.
    curl_off_t announced = -1;
    request.handle_->api.easy_getinfo(request.handle_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::size_t>(announced) <= request.max_body_) {
      reserve = static_cast<std::size_t>(announced);
      held = std::max(held, reserve);
    }
  }
  if (!request.CoverFromBudget(held)) {
    request.over_budget_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (reserve > 0) body.Reserve(reserve);
  const bool first_piece = body.empty();
  body.Append(reinterpret_cast<const std::uint8_t*>(data), length);
  if (request.body_so_far_ && request.handle_->response_status / 100 == 2) {
    // The clock starts at the body's first piece: a body that comes within
    // `every` is never shown in part.
    const auto now = Clock::now();
    if (first_piece) {
      request.body_so_far_at_ = now;
    } else if (now - request.body_so_far_at_ >= request.body_so_far_every_) {
      request.body_so_far_at_ = now;
      request.body_so_far_(body.Head());
    }
  }
  return length;
}

int HttpRequest::Handle::OnProgress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                                    curl_off_t up_now) {
  (void)down_total;
  auto& request = *static_cast<HttpRequest*>(self);
  Handle& handle = *request.handle_;
  if (request.still_wanted_ && !request.still_wanted_()) {
    request.unwanted_ = true;
    return 1;
  }
  const auto now = Clock::now();
  if (down_now != handle.last_down || up_now != handle.last_up) {
    handle.last_down = down_now;
    handle.last_up = up_now;
    handle.last_activity = now;
    return 0;
  }
  long long bound_ms = 0;
  if (!handle.connected) {
    bound_ms = request.SetupBoundMs();
  } else if (up_total > 0 && up_now < up_total) {
    bound_ms = request.send_ms_;
  } else {
    bound_ms = request.receive_ms_;
  }
  if (bound_ms <= 0 || now - handle.last_activity <= std::chrono::milliseconds(bound_ms)) return 0;
  request.stalled_ = true;
  return 1;
}

bool HttpRequest::Send(std::string_view body) {
  return Send(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

bool HttpRequest::Send(std::span<const std::uint8_t> body) {
  ForgetResponse();
  failure_ = SendFailure::kNone;
  trouble_ = TransportTrouble::kNone;
  failure_text_.clear();
  body_too_large_ = over_budget_ = unwanted_ = stalled_ = false;
  refused_.clear();
  Bytes().swap(cut_body_);
  cut_status_ = 0;
  cut_headers_.clear();
  if (url_.empty()) {
    Fail(SendFailure::kNotOpen, "no request was opened");
    return false;
  }
  const CurlLibrary& api = handle_->api;
  // The proxy first: the connection worth taking is the one to it.
  ChooseProxy();
  handle_->UseConnectionTo(ServerKey(url_));
  CURL* curl = handle_->curl;
  // Options from scratch each time; connections and caches survive the reset.
  api.easy_reset(curl);
  SetTransferOptions();
  SetProxyAndCredentials();
  OfferEarlyConnection();
  SetMethodAndBody(body);
  if (!refused_.empty()) {
    early_.reset();
    Fail(SendFailure::kRefused, refused_);
    return false;
  }
  HeaderList headers(api);
  const bool listed = ListHeaders(headers);
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  char error[CURL_ERROR_SIZE] = "";
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  const CURLcode result = listed ? api.easy_perform(curl) : CURLE_OUT_OF_MEMORY;
  // One Send's head start: unused, it is closed now.
  early_.reset();
  early_socket_ = -1;
  // Neither may be reached once this returns.
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  // After redirects the connection left open is the last server's.
  const char* last_url = nullptr;
  api.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last_url);
  handle_->server = ServerKey(last_url != nullptr ? last_url : "");
  LearnProxyLogin();

  if (!Succeeded(static_cast<int>(result), error)) return false;
  long code = 0;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int>(code);
  body_ = arriving_.Take();
  received_ = true;
  return true;
}

void HttpRequest::SetTransferOptions() {
  const CurlLibrary& api = handle_->api;
  CURL* curl = handle_->curl;
  api.easy_setopt(curl, CURLOPT_URL, url_.c_str());
  // The rules below must hold or the request must not go out: an older libcurl
  // refuses what it lacks rather than ignoring it.
  SetRule(CURLOPT_PROTOCOLS_STR, "http,https", "the protocols (http and https only)");
  // Once on https, a redirect may not fall back to plain http.
  SetRule(CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCase(url_, "https:") ? "https" : "http,https",
          "the protocols redirects may go to");
  SetRule(CURLOPT_SSL_VERIFYPEER, 1L, "the certificate check");
  SetRule(CURLOPT_SSL_VERIFYHOST, 2L, "the certificate's host name check");
  SetRule(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_), "the body cap");
  SetRule(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects), "the redirect bound");
  api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow_redirects_ ? 1L : 0L);
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTP/2 where an https server offers it, else HTTP/1.1; the header text
  // reads the same either way (OnHeader keeps only the header lines).
  api.easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Every encoding this libcurl can decode; the body arrives decoded, and the
  // body bound counts decoded bytes.
  api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Set-up is bounded by curl; each transfer phase by our stall clock.
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(SetupBoundMs()));
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer_bound_ms_));
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes_);
  api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_seconds_);
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Handle::OnProgress);
  api.easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  api.easy_setopt(
      curl, CURLOPT_PREREQFUNCTION, +[](void* self, char*, char*, int, int) -> int {
        Handle& handle = *static_cast<HttpRequest*>(self)->handle_;
        handle.connected = true;
        handle.last_activity = Clock::now();
        return CURL_PREREQFUNC_OK;
      });
  api.easy_setopt(curl, CURLOPT_PREREQDATA, this);
  handle_->connected = false;
  handle_->last_activity = Clock::now();
  handle_->last_down = -1;
  handle_->last_up = -1;
  handle_->response_status = 0;

  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Handle::OnHeader);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, this);
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Handle::OnBody);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, this);
}

template <typename Value>
void HttpRequest::SetRule(int option, Value value, const char* rule) {
  const CurlLibrary& api = handle_->api;
  const CURLcode result = api.easy_setopt(handle_->curl, static_cast<CURLoption>(option), value);
  if (result != CURLE_OK && refused_.empty()) {
    refused_ = TextConcat("libcurl refused ", rule, ": ", api.easy_strerror(result));
  }
}

void HttpRequest::ChooseProxy() {
  if (proxy_rule_ != ProxyRule::kDesktop) return;
  // Asked afresh for each request, on this worker thread: the answer depends on
  // the address, and the desktop's settings may have changed.
  DesktopProxy desktop = ResolveDesktopProxy(url_);
  proxy_ = std::move(desktop.address);
  desktop_proxy_user_ = std::move(desktop.user);
  desktop_proxy_password_ = std::move(desktop.password);
}

std::string HttpRequest::ProxyLoginKey() const { return proxy_ + " as " + ProxyUser(); }

void HttpRequest::SetProxyAndCredentials() {
  const CurlLibrary& api = handle_->api;
  CURL* curl = handle_->curl;
  // Only the proxy chosen here: "" keeps curl from reading the environment itself.
  SetRule(CURLOPT_PROXY, proxy_.c_str(), "the proxy chosen (none: direct)");
  const bool own_credentials = !proxy_user_.empty();
  const Text& user = own_credentials ? proxy_user_ : desktop_proxy_user_;
  const Text& password = own_credentials ? proxy_password_ : desktop_proxy_password_;
  if (!proxy_.empty() && !user.empty()) {
    api.easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
    api.easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
    // A proxy known to take Basic alone is given it in the first request: asking
    // which login it wants would cost every request a 407 round trip.
    const bool basic = KnownBasicProxyLogin(ProxyLoginKey());
    api.easy_setopt(curl, CURLOPT_PROXYAUTH, basic ? CURLAUTH_BASIC : CURLAUTH_ANY);
  }
  if (!server_user_.empty()) {
    api.easy_setopt(curl, CURLOPT_USERNAME, server_user_.c_str());
    api.easy_setopt(curl, CURLOPT_PASSWORD, server_password_.c_str());
    api.easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
}

void HttpRequest::OfferEarlyConnection() {
  early_socket_ = -1;
  // Through a proxy the connection to make is the proxy's, never the server's.
  if (!early_ || !proxy_.empty()) {
    early_.reset();
    return;
  }
  const CurlLibrary& api = handle_->api;
  CURL* curl = handle_->curl;
  api.easy_setopt(
      curl, CURLOPT_OPENSOCKETFUNCTION, +[](void* self, curlsocktype purpose, curl_sockaddr* address) -> curl_socket_t {
        auto& request = *static_cast<HttpRequest*>(self);
        if (purpose == CURLSOCKTYPE_IPCXN && request.early_) {
          // Waits for the handshake as curl would, within the same bound.
          const long long bound = request.SetupBoundMs();
          const int fd = request.early_->TakeFor(&address->addr, address->addrlen,
                                                 static_cast<int>(std::min<long long>(bound, INT_MAX)));
          request.early_.reset();
          if (fd >= 0) {
            request.early_socket_ = fd;
            return fd;
          }
        }
        return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
      });
  api.easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  api.easy_setopt(
      curl, CURLOPT_SOCKOPTFUNCTION, +[](void* self, curl_socket_t fd, curlsocktype) -> int {
        auto& request = *static_cast<HttpRequest*>(self);
        if (fd != request.early_socket_) return CURL_SOCKOPT_OK;
        // Once: a socket curl opens later may get the same number.
        request.early_socket_ = -1;
        return CURL_SOCKOPT_ALREADY_CONNECTED;
      });
  api.easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
}

void HttpRequest::SetMethodAndBody(std::span<const std::uint8_t> body) {
  const CurlLibrary& api = handle_->api;
  CURL* curl = handle_->curl;
  const bool head = method_ == "HEAD";
  const bool with_body = !head && (method_ == "POST" || !body.empty());
  if (head) {
    api.easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (with_body) {
    api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api.easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    // POST keeps curl's own handling of 301/302/303 (the repeat becomes a GET).
    if (method_ != "POST") api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_.c_str());
  } else if (method_ == "GET") {
    api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
}

bool HttpRequest::ListHeaders(HeaderList& headers) const {
  // Only the caller's headers go out, besides Host, Content-Length and
  // Accept-Encoding (what curl can decode): "Name:" stops curl adding one of its own.
  bool listed = true;
  for (const Text& line : header_lines_) listed = listed && headers.Append(line.c_str());
  for (const char* name : {"Accept", "Content-Type", "Expect", "Proxy-Connection"}) {
    const bool given = std::any_of(header_lines_.begin(), header_lines_.end(),
                                   [&](const Text& line) { return IsHeaderFor(line, name); });
    if (!given) listed = listed && headers.Append(TextConcat(name, ":").c_str());
  }
  return listed;
}

namespace {
TransportTrouble TroubleOf(CURLcode result) {
  switch (result) {
    case CURLE_OK:
      return TransportTrouble::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransportTrouble::kNoSuchHost;
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return TransportTrouble::kNoConnection;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return TransportTrouble::kCertificate;
    default:
      return TransportTrouble::kOther;
  }
}
}  // namespace

bool HttpRequest::Succeeded(int result, const char* error) {
  trouble_ = TroubleOf(static_cast<CURLcode>(result));
  if (unwanted_) {
    Fail(SendFailure::kUnwanted, "abandoned: the response was no longer wanted");
  } else if (over_budget_) {
    Fail(SendFailure::kTooLarge, TextConcat("the bodies arriving together are over their budget of ",
                                            TextFromNumber(static_cast<double>(budget_->total())), " bytes"));
  } else if (body_too_large_ || result == CURLE_FILESIZE_EXCEEDED) {
    Fail(SendFailure::kTooLarge,
         TextConcat("the body is larger than ", TextFromNumber(static_cast<double>(max_body_)), " bytes"));
  } else if (stalled_) {
    Fail(SendFailure::kTimedOut, "timed out: nothing moved within the time-out");
  } else if (result != CURLE_OK && ProxyRefusedTunnel()) {
    trouble_ = TransportTrouble::kProxyLogin;
    Fail(SendFailure::kTransport, "the proxy asks for a login we do not have (HTTP status 407)");
  } else if (result != CURLE_OK) {
    Fail(result == CURLE_OPERATION_TIMEDOUT ? SendFailure::kTimedOut : SendFailure::kTransport,
         *error != '\0' ? Text(error) : Text(handle_->api.easy_strerror(static_cast<CURLcode>(result))));
  }
  return failure_ == SendFailure::kNone;
}

void HttpRequest::LearnProxyLogin() {
  if (proxy_.empty() || ProxyUser().empty()) return;
  const CurlLibrary& api = handle_->api;
  long offered = 0;
  api.easy_getinfo(handle_->curl, CURLINFO_PROXYAUTH_AVAIL, &offered);
  long code = 0, tunnel_code = 0;
  api.easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &code);
  api.easy_getinfo(handle_->curl, CURLINFO_HTTP_CONNECTCODE, &tunnel_code);
  if (code == 407 || tunnel_code == 407) {
    // Refused: ask it again next time which login it wants.
    RememberBasicProxyLogin(ProxyLoginKey(), false);
  } else if (offered == static_cast<long>(CURLAUTH_BASIC)) {
    RememberBasicProxyLogin(ProxyLoginKey(), true);
  }
}

bool HttpRequest::ProxyRefusedTunnel() const {
  long code = 0;
  handle_->api.easy_getinfo(handle_->curl, CURLINFO_HTTP_CONNECTCODE, &code);
  return code == 407;
}

Bytes HttpRequest::TakeResponseBody() {
  Bytes body = std::move(body_);
  body_ = {};
  ReturnBudget();
  return body;
}

Text HttpRequest::GetallResponseHeaders() const { return received_ ? header_text_ : Text(); }

int HttpRequest::Status() const { return received_ ? status_ : 0; }

}  // namespace zl
