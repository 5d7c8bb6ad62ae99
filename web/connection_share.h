#pragma once
// What the requests of the process share, so that a second request to a server
// costs no new connection, name look-up or TLS handshake.
//
// Name look-ups and TLS sessions sit in one libcurl share handle, locked per
// kind of data. Connections are not put in it: libcurl's shared connection
// cache is not safe between threads that transfer at the same time (its
// documentation says so, curl issue 4915), and our requests run on several
// worker threads at once. Instead an easy handle keeps its own connections when
// its request is done and goes back to a small pool of idle handles; the next
// request to the same server takes that handle, and with it the open
// connection. A handle serves one thread at a time and changes threads only
// while idle, as libcurl allows.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "web/curl_library.h"

namespace zl {

// "scheme://host:port" of an http or https address, lower case, the port
// filled in; empty for anything else. Requests with the same origin (and the
// same proxy) can share a connection.
std::string OriginOf(std::string_view url);

// A handle with no server of its own: an idle one that holds no connection, or
// a new one. Tied to the process's share of name look-ups and TLS sessions.
// Null when libcurl cannot make a handle.
CURL* TakeHandle(const CurlLibrary& api);

// An idle handle that last spoke to `key` (an origin, and the proxy when there
// is one), taken out of the pool; null when there is none.
CURL* TakeIdleHandleFor(std::string_view key);

// Hands a handle back once its request is done, with the key it last spoke to
// (empty: its connection is of no use). The pool keeps the few most recent and
// cleans up the rest, closing their connections.
void GiveBackHandle(const CurlLibrary& api, CURL* handle, std::string key);

// Whether the proxy and user of `key` ("PROXY as USER") took a Basic login,
// offered alone, so that a request can send it at once; forgotten when refused.
bool KnownBasicProxyLogin(std::string_view key);
void RememberBasicProxyLogin(std::string key, bool basic);

}  // namespace zl
