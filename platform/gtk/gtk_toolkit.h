#pragma once
// The window toolkit on GTK 3.

#include <functional>
#include <memory>

#include "platform/toolkit.h"

namespace zl {

// Initialises GTK on the calling thread, which becomes the user-interface
// thread. Before that it forces the X11 backend (frame extents and the pointer
// test are read from X) and turns GTK's OpenGL probe off: the program draws
// nothing with GL, and the probe costs memory and start-up time.
// Gives null, after a message on standard error, when no display can be opened.
//
// Once the display is open, `alongside_startup` (when given) runs on a thread
// of its own while the rest of the start-up and the first window proceed; the
// same thread then reads the font configuration, which the first window's
// text needs. Give it slow work that later code would otherwise wait for.
std::unique_ptr<Toolkit> CreateGtkToolkit(std::function<void()> alongside_startup = {});

}  // namespace zl
