/*
 * Asks a server about an address with HEAD requests, so no body is fetched: either for the
 * Content-Disposition it sends, or for a redirect that leaves http and https. Both entry points
 * allocate a Request and give it to a detached thread, which sends through Head and fills in the
 * answer. Answer then passes the Request to the main context, where the callback runs and the
 * Request is freed. A failure arrives as an empty string, so the callback is called either way.
 */
#include "platform/downloads/head_request.h"

#include <curl/curl.h>
#include <glib.h>

#include <string_view>
#include <thread>
#include <utility>

namespace zl::gtk {
namespace {

// Bounds a single request, not a chain: ten hops may take up to 50 s.
constexpr long kTimeoutMs = 5000;
constexpr int kMostRedirects = 10;
constexpr std::string_view kDisposition = "content-disposition:";

struct Request {
  std::string uri;
  std::string user_agent;
  std::function<void(std::string)> done;
  std::string answer;
  std::string disposition;  // the last response's
};

// curl hands over one header line at a time, not NUL-terminated, so the length is checked before
// the prefix is compared. "Content-Disposition: attachment" with its CR LF leaves "attachment".
size_t OnHeader(char* data, size_t size, size_t count, void* request) {
  const std::string_view line(data, size * count);
  if (line.size() > kDisposition.size() &&
      g_ascii_strncasecmp(line.data(), kDisposition.data(), kDisposition.size()) == 0) {
    std::string_view value = line.substr(kDisposition.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    static_cast<Request*>(request)->disposition = std::string(value);
  }
  // Any other count makes curl abort the transfer.
  return size * count;
}

// One HEAD of `uri`, redirects not followed: the status, and where a redirect leads.
long Head(CURL* curl, Request* request, const std::string& uri, std::string* redirect) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, uri.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!request->user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request->user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, request);
  long status = 0;
  char* location = nullptr;
  // Zero means no answer; it lies outside both the 2xx and the 3xx range that the callers test.
  if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return 0;
  }
  // The string belongs to the handle, so it is copied before the next reset or cleanup.
  if (redirect && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    *redirect = location;
  }
  return status;
}

bool OnTheWeb(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  g_free(scheme);
  return web;
}

void Answer(Request* request) {
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* answered = static_cast<Request*>(data);
        answered->done(std::move(answered->answer));
        delete answered;
        return G_SOURCE_REMOVE;
      },
      request);
}

void RunDisposition(Request* request) {
  if (CURL* curl = curl_easy_init()) {
    const long status = Head(curl, request, request->uri, nullptr);
    // A redirect or an error page may carry the header too; only that of a 2xx response counts.
    if (status >= 200 && status < 300) request->answer = request->disposition;
    curl_easy_cleanup(curl);
  }
  Answer(request);
}

// Two 302s, first to an https address and then to a mailto: one, answer with the mailto: address.
// A chain that ends on the web, fails or reaches the hop limit leaves the answer empty.
void RunRedirects(Request* request) {
  if (CURL* curl = curl_easy_init()) {
    std::string uri = request->uri;
    for (int hop = 0; hop < kMostRedirects; ++hop) {
      std::string next;
      const long status = Head(curl, request, uri, &next);
      if (status < 300 || status >= 400 || next.empty()) break;
      if (!OnTheWeb(next)) {
        request->answer = next;
        break;
      }
      uri = next;
    }
    curl_easy_cleanup(curl);
  }
  Answer(request);
}

}  // namespace

void FetchRawDisposition(const std::string& uri, const std::string& user_agent,
                         std::function<void(std::string bytes)> done) {
  std::thread(RunDisposition, new Request{uri, user_agent, std::move(done), {}, {}}).detach();
}

void FindRedirectOffTheWeb(const std::string& uri, const std::string& user_agent,
                           std::function<void(std::string target)> done) {
  std::thread(RunRedirects, new Request{uri, user_agent, std::move(done), {}, {}}).detach();
}

}  // namespace zl::gtk
