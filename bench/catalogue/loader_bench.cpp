// From the catalogue body received to the last item listed: the real decoding and
// listing of the loader, through the real main window on the in-memory toolkit,
// on 100, 1,000 and 10,000 entries. The floor, in the same run, is Duktape's own
// JSON.parse of the body and a walk of the same fields through its C API.
#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "app/window_controls.h"
#include "bench/support/catalogue_fixture.h"
#include "catalogue/loaders.h"
#include "platform/headless/headless_toolkit.h"

namespace {

void LoadedCatalogue(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& utf8 = zl::bench::CatalogueUtf8(count);
  const zl::Bytes body(utf8.begin(), utf8.end());
  for (auto _ : state) {
    state.PauseTiming();
    zl::ProcessState process;
    zl::HeadlessToolkit toolkit;
    toolkit.HoldThreads(true);  // the workers the window and the loader start stay idle
    toolkit.RegisterWindow(zl::MainWindowDesign(toolkit, process, zl::Loaders{}));
    toolkit.LoadWindow(zl::main_window::kWindow);
    zl::LoaderContext context(toolkit, process.catalogue, zl::ControlsForLoaders(),
                              "http://127.0.0.1:9/photo/down.txt");
    state.ResumeTiming();

    zl::ListCatalogue(context, zl::DecodeCatalogue(body));

    state.PauseTiming();
    if (process.catalogue.Size() != count ||
        static_cast<int>(toolkit.ListItems(context.controls.product_list).size()) != count) {
      state.SkipWithError("not every entry was listed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void LoadedCatalogue_floor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& utf8 = zl::bench::CatalogueUtf8(count);
  for (auto _ : state) {
    std::vector<zl::bench::Entry> entries = zl::bench::ReadCatalogueFloor(utf8);
    if (static_cast<int>(entries.size()) != count) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(LoadedCatalogue)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadedCatalogue_floor)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
