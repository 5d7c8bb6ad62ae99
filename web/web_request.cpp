/*
 * Runs one blocking HTTP request through a request object, either the caller's or a fresh one.
 * Time-outs and proxy go in first, then the request is opened, given its headers and cookies, and
 * sent. The results of those operations are not checked, so a failure shows only as an empty body,
 * empty headers and status 0. The caller's header and cookie variables are read and rewritten in
 * place; those not given are replaced by locals, so the steps run the same either way.
 */
#include "web/web_request.h"

#include <climits>

#include "web/header_cookie.h"

namespace zl {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kDefaultTimeoutMs = 15000;

// Appends the default lines the caller's header text lacks, in their order.
void CompleteHeaders(Text& headers, std::string_view url) {
  // Handled apart from the others because the text may still be empty here. Afterwards it never
  // is, so the loop below can put a CR LF before each line it adds.
  if (TextFind(headers, "Accept:") == -1) {
    headers = headers.empty() ? Text("Accept: */*") : TextConcat(headers, kCrLf, "Accept: */*");
  }
  const std::pair<std::string_view, Text> defaults[] = {
      {"Referer:", TextConcat("Referer: ", url)},
      {"Accept-Language:", "Accept-Language: zh-cn"},
      {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
      {"Content-Type:", "Content-Type: application/x-www-form-urlencoded"},
  };
  for (const auto& [name, line] : defaults) {
    if (TextFind(headers, name) == -1) headers = TextConcat(headers, kCrLf, line);
  }
}

// The cookie pairs the Set-Cookie lines of the response header text set, each
// followed by "; ", before the final trim.
Text CollectReturnedCookies(const Text& response_headers) {
  Text collected;
  for (const Text& piece : TextSplit(response_headers, kCrLf)) {
    if (TextFind(piece, "Set-Cookie") == -1) continue;
    // Attributes after the first semicolon are dropped: "Set-Cookie: a=1; Path=/" gives "a=1". A
    // line without one has only its name removed.
    const Text pair = TextFind(piece, ";") != -1 ? TextTrim(TextBetween(piece, "Set-Cookie:", ";"))
                                                 : TextTrim(TextReplace(piece, "Set-Cookie:", "", 1, kAll, false));
    collected += TextConcat(pair, "; ");
  }
  return TextLeft(collected, TextLength(collected) - 2);
}

// The value the caller gave, or the empty one, without copying either.
template <typename T>
const T& GivenOrEmpty(const std::optional<T>& parameter) {
  // Static, so the returned reference stays valid after the call.
  static const T empty{};
  return parameter ? *parameter : empty;
}

// Turns seconds into milliseconds: 0 gives 15000, 5 gives 5000, and anything above 2147483 gives
// INT_MAX, as the product would overflow.
int TimeoutMs(int seconds) {
  if (seconds < 1) return kDefaultTimeoutMs;
  return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

}  // namespace

Bytes WebRequest(const WebRequestParams& params) {
  static constexpr std::string_view kMethods[] = {"GET", "POST", "HEAD"};
  const int method = params.method.value_or(0);
  const std::string_view method_text = kMethods[method < 0 || method > 2 ? 0 : method];

  // A given object is used even when empty: then every operation below fails
  // and, like any failed operation, is passed over.
  const RequestObject object = params.request_object ? *params.request_object : HttpRequest::Create();
  // Returning here leaves the caller's variables untouched.
  if (!params.request_object && !object) return {};
  auto on_object = [&object](auto operation) {
    if (object) operation(*object);
  };

  const int timeout = params.timeout.value_or(0);
  // Only -1 keeps the object's own bounds; -2 still becomes the default.
  if (timeout != -1) {
    const int ms = TimeoutMs(timeout);
    on_object([ms](HttpRequest& r) { r.SetTimeouts(ms, ms, ms, ms); });
  }

  const Text& proxy = GivenOrEmpty(params.proxy);
  const Text& proxy_user = GivenOrEmpty(params.proxy_user);
  // Credentials count only together with a proxy address; without one, a reused object keeps the
  // proxy it has.
  if (!proxy.empty()) {
    on_object([&](HttpRequest& r) { r.SetProxy(2, proxy); });
    if (!proxy_user.empty()) {
      const Text& password = GivenOrEmpty(params.proxy_password);
      const int flag = params.proxy_flag.value_or(1);
      on_object([&](HttpRequest& r) { r.SetProxyCredentials(proxy_user, password, flag); });
    }
  }

  // Must precede the header calls, because opening forgets the previous request's headers.
  on_object([&](HttpRequest& r) { r.Open(method_text, params.url, false); });
  if (params.no_redirect.value_or(false)) on_object([](HttpRequest& r) { r.SetOption(6, 0); });

  Text own_headers;
  Text& headers = params.headers ? *params.headers : own_headers;
  CompleteHeaders(headers, params.url);

  Text own_cookies;
  Text& cookies = params.cookies ? *params.cookies : own_cookies;
  // Set before the header lines, so a Cookie line among them replaces this value.
  if (!cookies.empty()) on_object([&](HttpRequest& r) { r.SetRequestHeader("Cookie", cookies); });

  if (TextFind(headers, kCrLf) == -1) {
    on_object([&](HttpRequest& r) { r.SetRequestHeader(HeaderName(headers), HeaderValue(headers)); });
  } else {
    for (const Text& piece : TextSplit(headers, kCrLf)) {
      if (piece.empty()) continue;
      on_object([&](HttpRequest& r) { r.SetRequestHeader(HeaderName(piece), HeaderValue(piece)); });
    }
  }

  const Bytes& post_bytes = GivenOrEmpty(params.post_bytes);
  const Text& post_text = GivenOrEmpty(params.post_text);
  on_object([&](HttpRequest& r) {
    if (!post_bytes.empty())
      r.Send(std::span<const std::uint8_t>(post_bytes));
    else
      r.Send(std::string_view(post_text));
  });

  Bytes body = object ? object->TakeResponseBody() : Bytes();

  Text own_returned_headers;
  Text& returned_headers = params.returned_headers ? *params.returned_headers : own_returned_headers;
  returned_headers = object ? object->GetallResponseHeaders() : Text();
  // Gives the name one spelling whatever its case, since the cookie search below looks for
  // "Set-Cookie".
  returned_headers = TextReplace(returned_headers, "Set-Cookie", "Set-Cookie", 1, kAll, false);

  if (params.status) *params.status = object ? object->Status() : 0;

  Text own_returned_cookies;
  Text& returned_cookies = params.returned_cookies ? *params.returned_cookies : own_returned_cookies;
  returned_cookies = CollectReturnedCookies(returned_headers);
  // The merge takes the pairs as collected, before they are normalised for the caller.
  MergeCookies(cookies, returned_cookies);
  NormaliseCookies(returned_cookies);
  return body;
}

}  // namespace zl
