#pragma once
// One complete HTTP request, synchronous, through a small request object of ours
// around a libcurl easy handle.
//
//   Bytes body = WebRequest({.url = address});
//
//   Text headers = "Accept: text/html";
//   int status = 0;
//   Bytes page = WebRequest({.url = address, .method = 1, .post_text = "q=1",
//                            .headers = &headers, .status = &status, .timeout = 5});
//
// Only http and https are spoken, on the first request and on every redirect; a
// body larger than 256 MiB is abandoned. Failures give empty bytes and nothing else.

#include <optional>

#include "platform/text/text.h"
#include "web/http_request.h"

namespace zl {

// The parameters of WebRequest, in their order. Every one but `url` records
// whether the caller gave it; out and in/out parameters are the caller's
// variables, given by address and written in place.
struct WebRequestParams {
  Text url{};
  std::optional<int> method{};  // 0 GET, 1 POST, 2 HEAD; others count as 0
  std::optional<Text> post_text{};
  Text* cookies = nullptr;           // in/out
  Text* returned_cookies = nullptr;  // out
  Text* headers = nullptr;           // in/out, lines separated by CR LF
  Text* returned_headers = nullptr;  // out
  int* status = nullptr;             // out
  std::optional<bool> no_redirect{};
  std::optional<Bytes> post_bytes{};  // sent instead of post_text when non-empty
  std::optional<Text> proxy{};
  std::optional<int> timeout{};  // seconds; 0 or below: 15; -1: the object's own
  std::optional<Text> proxy_user{};
  std::optional<Text> proxy_password{};
  std::optional<int> proxy_flag{};                // 1 when not given
  std::optional<RequestObject> request_object{};  // given but empty: every operation fails
};

// Performs the request and gives back the response body; empty bytes when there
// is none or the request failed.
Bytes WebRequest(const WebRequestParams& params);

}  // namespace zl
