#include "downloads/head_request.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/diagnostic.h"
#include "web/http_request.h"

namespace zl::gtk {
namespace {

constexpr auto kBound = std::chrono::milliseconds(5000);
constexpr int kMostRedirects = 10;

struct Request {
  std::string uri;
  std::string user_agent;
  std::function<void(std::string)> done;
  std::string answer;
};

// The workers of the HEAD requests: those done are joined when the next
// starts, the rest when the program ends.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
struct Workers {
  std::mutex lock;
  std::vector<Worker> threads;
  std::atomic<bool> ending{false};
};
Workers& TheWorkers() {
  static auto* const workers = new Workers;  // outlives every worker: never destroyed
  return *workers;
}

// The value of the header `name` in CR LF separated lines, byte for byte;
// empty when there is none.
std::string HeaderValue(std::string_view lines, std::string_view name) {
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        g_ascii_strncasecmp(line.data(), name.data(), name.size()) != 0) {
      continue;
    }
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return std::string(value);
  }
  return {};
}

// One HEAD of `uri` through the program's request object (the desktop's proxy
// rule, certificate checks, http and https only, the shared connections, a
// bound on the whole request), redirects not followed. The status, 0 when
// there was no answer; the response's header lines in `headers`.
int Head(const Request& request, const std::string& uri, std::string* headers) {
  const RequestObject object = HttpRequest::Create();
  if (!object || !object->SetTransferBound(kBound) || !object->Open("HEAD", uri) || !object->SetOption(6, 0)) return 0;
  if (!request.user_agent.empty()) object->SetRequestHeader("User-Agent", request.user_agent);
  object->SetStillWanted([] { return !TheWorkers().ending.load(); });
  if (!object->Send()) {
    if (!TheWorkers().ending)
      PrintDiagnostic("the download's HEAD request of " + uri + " failed: " + object->FailureText());
    return 0;
  }
  *headers = object->GetallResponseHeaders();
  return object->Status();
}

bool OnTheWeb(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  g_free(scheme);
  return web;
}

// Where a Location leads from `base`; empty when it cannot be read.
std::string Resolved(const std::string& base, const std::string& location) {
  GError* error = nullptr;
  gchar* resolved = g_uri_resolve_relative(base.c_str(), location.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!resolved) {
    g_clear_error(&error);
    return {};
  }
  std::string result(resolved);
  g_free(resolved);
  return result;
}

// Answers go to the main context through a queue under a lock of ours, so
// that the hand-over is one the thread sanitizer sees (GLib's own locks are
// futexes it cannot).
struct Answers {
  std::mutex lock;
  std::deque<Request*> queue;
};
Answers& TheAnswers() {
  static auto* const answers = new Answers;  // never destroyed, like the workers
  return *answers;
}

void Answer(Request* request) {
  if (TheWorkers().ending) {  // the main loop runs no more
    delete request;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(TheAnswers().lock);
    TheAnswers().queue.push_back(request);
  }
  // An idle source, never g_main_context_invoke: that runs the answer on this
  // worker whenever no thread holds the main context at that moment.
  g_idle_add(
      +[](gpointer) -> gboolean {
        Request* answered = nullptr;
        {
          std::lock_guard<std::mutex> hold(TheAnswers().lock);
          if (TheAnswers().queue.empty()) return G_SOURCE_REMOVE;
          answered = TheAnswers().queue.front();
          TheAnswers().queue.pop_front();
        }
        answered->done(std::move(answered->answer));
        delete answered;
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void RunDisposition(Request* request) {
  std::string headers;
  const int status = Head(*request, request->uri, &headers);
  if (status >= 200 && status < 300) request->answer = HeaderValue(headers, "Content-Disposition");
  Answer(request);
}

void RunRedirects(Request* request) {
  std::string uri = request->uri;
  for (int hop = 0; hop < kMostRedirects; ++hop) {
    std::string headers;
    const int status = Head(*request, uri, &headers);
    const std::string location = HeaderValue(headers, "Location");
    if (status < 300 || status >= 400 || location.empty()) break;
    const std::string next = Resolved(uri, location);
    if (next.empty()) break;
    if (!OnTheWeb(next)) {
      request->answer = next;
      break;
    }
    uri = next;
  }
  Answer(request);
}

void Start(void (*run)(Request*), Request* request) {
  Workers& workers = TheWorkers();
  std::lock_guard<std::mutex> hold(workers.lock);
  if (workers.ending) {
    delete request;
    return;
  }
  std::erase_if(workers.threads, [](Worker& worker) {
    if (!worker.done->load()) return false;
    worker.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers.threads.push_back({std::thread([run, request, done] {
                               run(request);
                               done->store(true);
                             }),
                             done});
}

}  // namespace

void FetchRawDisposition(const std::string& uri, const std::string& user_agent,
                         std::function<void(std::string bytes)> done) {
  Start(RunDisposition, new Request{uri, user_agent, std::move(done), {}});
}

void FindRedirectOffTheWeb(const std::string& uri, const std::string& user_agent,
                           std::function<void(std::string target)> done) {
  Start(RunRedirects, new Request{uri, user_agent, std::move(done), {}});
}

void EndHeadRequests() {
  Workers& workers = TheWorkers();
  std::vector<Worker> threads;
  {
    std::lock_guard<std::mutex> hold(workers.lock);
    workers.ending = true;
    threads.swap(workers.threads);
  }
  for (Worker& worker : threads) worker.thread.join();
}

}  // namespace zl::gtk
