// What a preview worker's picture costs on the GTK toolkit, from the worker:
// the picture put into the main window's box and the hover window's, as the
// preview loader does it now (one call for both boxes, decoded once) beside
// the four calls it made before (set, is the hover window loaded, read back,
// set again), each of which waited for the user-interface thread. Run on a
// display (bench/picture/run gives it one); the hover window is loaded, hidden.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "platform/gtk/gtk_toolkit.h"
#include "tests/support/fixtures.h"

namespace zl {
namespace {

Toolkit* kit = nullptr;
const ControlRef kMainBox = main_window::Control(main_window::kPictureBox);
const ControlRef kPreviewBox = preview_window::Control(preview_window::kPictureBox);

const Bytes& Picture() {
  static const Bytes picture = ReadFileBytes(ZL_DEMO_PICTURE);
  return picture;
}

void BM_PictureToBothBoxes_OneCall(benchmark::State& run) {
  for (auto _ : run) kit->SetPictureOnBoxes({kMainBox, kPreviewBox}, Picture());
}
BENCHMARK(BM_PictureToBothBoxes_OneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PictureToBothBoxes_FourCalls(benchmark::State& run) {
  for (auto _ : run) {
    kit->SetBytes(kMainBox, Property::kPicture, Picture());
    if (kit->IsLoaded(kPreviewBox)) {
      kit->SetBytes(kPreviewBox, Property::kPicture, kit->GetBytes(kMainBox, Property::kPicture));
    }
  }
}
BENCHMARK(BM_PictureToBothBoxes_FourCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zl

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static zl::Toolkit* const toolkit = zl::CreateGtkToolkit().release();
  if (toolkit == nullptr) return 1;
  zl::kit = toolkit;
  static zl::ProcessState state;
  toolkit->RegisterWindow(zl::MainWindowDesign(*toolkit, state, zl::Loaders{}));
  toolkit->RegisterWindow(zl::PreviewWindowDesign(*toolkit, state.hover));
  toolkit->LoadWindow(zl::main_window::kWindow);
  toolkit->LoadWindow(zl::preview_window::kWindow);
  toolkit->SetFlag(zl::WindowRef(zl::preview_window::kWindow), zl::Property::kVisible, false);
  // The benchmarks run on a worker, as the loaders do; this thread serves them.
  std::thread([] {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    toolkit->ExitProgram(0);
  }).detach();
  toolkit->RunEventLoop();
  return 0;
}
