// The catalogue read as the loader reads it: Parse, Count of "data.group" and
// GetText of name, url, img and desc for every entry, on 100, 1,000 and 10,000
// entries of Chinese text. The floor, in the same run, is the engine's own
// JSON.parse of the same (UTF-8) text and a walk of the same fields through its
// C API, with no script texts and no code page conversion.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/catalogue_fixture.h"
#include "json/json_object.h"

namespace {

using zl::bench::CatalogueCp936;
using zl::bench::CatalogueUtf8;
using zl::bench::Entry;
using zl::bench::ReadCatalogueFloor;

std::vector<Entry> ReadCatalogue(const zl::Text& text) {
  std::vector<Entry> entries;
  zl::JsonObject json;
  if (!json.Parse(text)) return entries;
  const int count = json.Count("data.group");
  for (int i = 1; i <= count; ++i) {
    const zl::Text at = "data.group[" + zl::TextFromNumber(i - 1) + "].";
    entries.push_back(
        {json.GetText(at + "name"), json.GetText(at + "url"), json.GetText(at + "img"), json.GetText(at + "desc")});
  }
  return entries;
}

void Catalogue(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const zl::Text& text = CatalogueCp936(count);
  for (auto _ : state) {
    std::vector<Entry> entries = ReadCatalogue(text);
    if (static_cast<int>(entries.size()) != count) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void Catalogue_floor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& text = CatalogueUtf8(count);
  for (auto _ : state) {
    std::vector<Entry> entries = ReadCatalogueFloor(text);
    if (static_cast<int>(entries.size()) != count) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Where the time of a read goes: the parse alone.
void CatalogueParse(benchmark::State& state) {
  const zl::Text& text = CatalogueCp936(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zl::JsonObject json;
    benchmark::DoNotOptimize(json.Parse(text));
  }
}

BENCHMARK(Catalogue)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Catalogue_floor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(CatalogueParse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
