#pragma once
// What the web tests share: one local server per test program and a reader for
// the server's echo of a request.

#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/test_server.h"

namespace zl {

inline constexpr const char* kProxyUser = "user";
inline constexpr const char* kProxyPassword = "secret";

// Started on first use, with the Basic-auth forward proxy.
inline TestServer& Server() {
  static TestServer server({.proxy_auth = std::string(kProxyUser) + ":" + kProxyPassword});
  return server;
}

// The server's /_echo body taken apart.
struct Echo {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  explicit Echo(const Bytes& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = text.find("\r\n");
    request_line = text.substr(0, at);
    for (at += 2; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos || end == at) {
        body = end == std::string::npos ? "" : text.substr(end + 2);
        break;
      }
      const std::string line = text.substr(at, end - at);
      const std::size_t colon = line.find(": ");
      headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
      at = end + 2;
    }
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& header : headers) names.push_back(header.first);
    return names;
  }
  // The value of the first header of that name, or "<absent>".
  std::string Value(const std::string& name) const {
    for (const auto& header : headers) {
      if (header.first == name) return header.second;
    }
    return "<absent>";
  }
};

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zl
