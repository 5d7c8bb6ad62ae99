/*
 * Repeats a download's request as a HEAD to read its Content-Disposition without any decoding. A
 * Fetch carries the request and the result: the caller's thread creates it, a detached thread runs
 * curl on it, and the main context calls `done` and deletes it. Only one thread uses it at a time,
 * so it needs no lock.
 */
#include "platform/gtk/browser/raw_disposition.h"

#include <curl/curl.h>
#include <glib.h>

#include <string_view>
#include <thread>
#include <utility>

namespace zl::gtk {
namespace {

constexpr long kTimeoutMs = 5000;
constexpr std::string_view kHeader = "content-disposition:";

struct Fetch {
  std::string uri;
  std::string user_agent;
  std::function<void(std::string)> done;
  std::string bytes;
};

size_t OnHeader(char* data, size_t size, size_t count, void* fetch) {
  const std::string_view line(data, size * count);
  // The line has no terminating NUL, so its length is checked before the comparison, which ignores
  // case.
  if (line.size() > kHeader.size() && g_ascii_strncasecmp(line.data(), kHeader.data(), kHeader.size()) == 0) {
    std::string_view value = line.substr(kHeader.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // curl passes the line with its CR LF, which is not part of the value.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    static_cast<Fetch*>(fetch)->bytes = std::string(value);  // the last response's, after any redirect
  }
  return size * count;
}

void Run(Fetch* fetch) {
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_URL, fetch->uri.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // the address the download ended at
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!fetch->user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, fetch->user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, fetch);
    long status = 0;
    // The header may have been stored before the transfer failed, or may belong to an error page,
    // so it is cleared unless the status is 2xx.
    if (curl_easy_perform(curl) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status >= 300) {
      fetch->bytes.clear();
    }
    curl_easy_cleanup(curl);
  }
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* fetched = static_cast<Fetch*>(data);
        fetched->done(std::move(fetched->bytes));
        delete fetched;
        return G_SOURCE_REMOVE;
      },
      fetch);
}

}  // namespace

void FetchRawDisposition(const std::string& uri, const std::string& user_agent,
                         std::function<void(std::string bytes)> done) {
  // The strings are copied into the Fetch, so the caller's may go as soon as this returns.
  std::thread(Run, new Fetch{uri, user_agent, std::move(done), {}}).detach();
}

}  // namespace zl::gtk
