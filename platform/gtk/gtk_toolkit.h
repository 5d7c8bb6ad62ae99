#pragma once
// The window toolkit on GTK 3.

#include <memory>

#include "platform/toolkit.h"

namespace zl {

// Initialises GTK on the calling thread, which becomes the user-interface
// thread. Before that it forces the X11 backend (frame extents and the pointer
// test are read from X) and turns GTK's OpenGL probe off: the program draws
// nothing with GL, and the probe costs memory and start-up time.
// Gives null, after a message on standard error, when no display can be opened.
std::unique_ptr<Toolkit> CreateGtkToolkit();

}  // namespace zl
