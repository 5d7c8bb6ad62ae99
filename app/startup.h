#pragma once
// Start-up and shutdown. The caller has already made the toolkit (which
// initialises it) and the process state (whose catalogue starts empty); both
// must live until the process ends, since workers may still use them then.

#include "app/loaders.h"
#include "app/process_state.h"
#include "platform/toolkit.h"

namespace zl {

// Registers the exit clean-up and the window designs, then loads MainWindow,
// whose created event starts the catalogue loader.
void StartProgram(Toolkit& toolkit, ProcessState& state, const Loaders& loaders);

// StartProgram, then the event loop; 0 when the loop ends without an exit.
int RunProgram(Toolkit& toolkit, ProcessState& state, const Loaders& loaders);

// The exit clean-up: releases the preview picture, then the catalogue's
// entries. An entry a worker still holds lives on until the worker lets go.
void ReleaseProcessState(ProcessState& state);

}  // namespace zl
