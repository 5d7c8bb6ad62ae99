// WebRequest against a bare libcurl GET on the same loopback server, for a small
// and a large body. Both make a new handle (so a new connection) per request, as
// WebRequest without a request object does.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "tests/support/test_server.h"
#include "web/web_request.h"

namespace {

std::unique_ptr<zl::TestServer> server;

std::string BodyUrl(benchmark::State& state) { return server->Url("/_body?size=" + std::to_string(state.range(0))); }

// WebRequest of `url` per iteration.
void Requests(benchmark::State& state, const std::string& url) {
  for (auto _ : state) {
    const zl::Bytes body = zl::WebRequest({.url = url});
    if (body.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong body size");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WebRequest(benchmark::State& state) { Requests(state, BodyUrl(state)); }

// The floor keeps the body as WebRequest does: one buffer sized from
// Content-Length, each byte copied once out of curl's buffer.
struct Sink {
  CURL* curl;
  std::string body;
};

std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* out) {
  Sink& sink = *static_cast<Sink*>(out);
  if (sink.body.empty()) {
    curl_off_t length = -1;
    curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) sink.body.reserve(static_cast<std::size_t>(length));
  }
  sink.body.append(data, size * count);
  return size * count;
}

// A bare curl easy GET of `url` per iteration, its body appended to a string.
void BareGets(benchmark::State& state, const std::string& url) {
  for (auto _ : state) {
    Sink sink{curl_easy_init(), {}};
    curl_easy_setopt(sink.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(sink.curl, CURLOPT_WRITEFUNCTION, &AppendTo);
    curl_easy_setopt(sink.curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = curl_easy_perform(sink.curl);
    curl_easy_cleanup(sink.curl);
    if (result != CURLE_OK || sink.body.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("bare GET failed");
    }
    benchmark::DoNotOptimize(sink.body.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void WebRequest_floor(benchmark::State& state) { BareGets(state, BodyUrl(state)); }

// The same without Content-Length (the server streams and closes): WebRequest
// keeps the body in blocks joined once; the floor appends to a string that
// doubles, the plain way.
std::string StreamUrl(benchmark::State& state) {
  return server->Url("/_stream?size=" + std::to_string(state.range(0)));
}

void WebRequestStream(benchmark::State& state) { Requests(state, StreamUrl(state)); }

void WebRequestStream_floor(benchmark::State& state) { BareGets(state, StreamUrl(state)); }

BENCHMARK(WebRequest)->Arg(1 << 10)->Arg(8 << 20)->UseRealTime();
BENCHMARK(WebRequest_floor)->Arg(1 << 10)->Arg(8 << 20)->UseRealTime();
BENCHMARK(WebRequestStream)->Arg(8 << 20)->UseRealTime();
BENCHMARK(WebRequestStream_floor)->Arg(8 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Keep freed 8 MiB buffers in the heap instead of handing them back to the
  // kernel: otherwise whichever side runs after a trim pays fresh page faults,
  // and on a virtual machine those swamp the difference being measured.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  zl::InitHttp();
  server = std::make_unique<zl::TestServer>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.reset();
  return 0;
}
