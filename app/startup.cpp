/*
 * Registers the clean-up and both designs before loading the main window, then runs the event
 * loop. The preview window is only registered here, not loaded.
 */
#include "app/startup.h"

#include "app/main_window.h"
#include "app/preview_window.h"

namespace zl {

void StartProgram(Toolkit& toolkit, ProcessState& state, const Loaders& loaders) {
  toolkit.RegisterExitCleanup([&state] { ReleaseProcessState(state); });
  toolkit.RegisterWindow(MainWindowDesign(toolkit, state, loaders));
  toolkit.RegisterWindow(PreviewWindowDesign(toolkit, state.hover));
  toolkit.LoadWindow(main_window::kWindow);
}

int RunProgram(Toolkit& toolkit, ProcessState& state, const Loaders& loaders) {
  StartProgram(toolkit, state, loaders);
  toolkit.RunEventLoop();
  return 0;
}

void ReleaseProcessState(ProcessState& state) {
  // Swapping with an empty temporary frees the buffer at once; clear() may keep its capacity.
  Bytes().swap(state.hover.preview_picture);
  state.catalogue.Clear();
}

}  // namespace zl
