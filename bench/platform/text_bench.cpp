// Character-stepping search and split against the byte-level floor (memmem and a
// plain byte split) on 1 MiB of mixed ASCII and Chinese code-page-936 text.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace {

const zl::Text& MixedText() {
  static const zl::Text text = [] {
    // "竹岚软件 preview 下载; " repeated: ASCII and two-byte characters interleaved.
    const zl::Text piece = "\xD6\xF1\xE1\xB0\xC8\xED\xBC\xFE preview \xCF\xC2\xD4\xD8; ";
    zl::Text mixed;
    while (mixed.size() < (1U << 20)) mixed += piece;
    mixed += "needle";
    return mixed;
  }();
  return text;
}

void TextFind(benchmark::State& state) {
  const zl::Text& text = MixedText();
  for (auto _ : state) benchmark::DoNotOptimize(zl::TextFind(text, "needle"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void TextFind_floor(benchmark::State& state) {
  const zl::Text& text = MixedText();
  for (auto _ : state) benchmark::DoNotOptimize(memmem(text.data(), text.size(), "needle", 6));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void TextSplit(benchmark::State& state) {
  const zl::Text& text = MixedText();
  for (auto _ : state) benchmark::DoNotOptimize(zl::TextSplit(text, "; "));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void TextSplit_floor(benchmark::State& state) {
  const zl::Text& text = MixedText();
  for (auto _ : state) {
    std::vector<std::string> pieces;
    const char* rest = text.data();
    const char* const end = text.data() + text.size();
    while (const void* hit = memmem(rest, static_cast<std::size_t>(end - rest), "; ", 2)) {
      const char* at = static_cast<const char*>(hit);
      pieces.emplace_back(rest, at);
      rest = at + 2;
    }
    if (rest != end) pieces.emplace_back(rest, end);
    benchmark::DoNotOptimize(pieces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(TextFind);
BENCHMARK(TextFind_floor);
BENCHMARK(TextSplit);
BENCHMARK(TextSplit_floor);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the heap: otherwise whichever side runs after a trim pays
  // fresh page faults for its 35,000 pieces, and that decides the ratio.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
