#pragma once
// The window toolkit on GTK 3.

#include <memory>

#include "platform/toolkit.h"

namespace zl {

// Readies, on the calling thread, what GTK's start needs before workers run:
// - the one-time GLib state that it reads errno across. GTK's style parser
//   clears errno, converts a number and takes any errno as a bad number; a first
//   conversion that waits on a one-time guard while a worker holds GLib's guard
//   lock comes back with errno EAGAIN, and the sheet is refused;
// - the environment GTK is started with (the X11 backend, no OpenGL probe),
//   written now, as no other thread may be reading the environment then;
// - the accessibility bus's address, asked with a bound of 3 s instead of the
//   25 s that GTK's own question may wait (gtk/accessibility_bus.h); it sets the
//   environment too.
// Call it on the main thread before any worker starts.
void PrepareToolkitStart();

// Initialises GTK on the calling thread, which becomes the user-interface
// thread. Before that it forces the X11 backend (frame extents and the pointer
// test are read from X) and turns GTK's OpenGL probe off: the program draws
// nothing with GL, and the probe costs memory and start-up time. After
// PrepareToolkitStart it finds them set and writes nothing.
// Gives null, after a message on standard error, when no display can be opened.
std::unique_ptr<Toolkit> CreateGtkToolkit();

}  // namespace zl
