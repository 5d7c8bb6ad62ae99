#pragma once
// The program's main window, which every dialog and download window of the
// browser module belongs to, so that any window manager places them over it.

#include <gtk/gtk.h>

namespace zl::gtk {

// The window that holds the hidden browser; kept until that window goes.
void SetParentWindow(GtkWindow* parent);

// The main window, null before it is known or once it is gone.
GtkWindow* ParentWindow();

// Makes `window` transient for the main window and centred over it.
void BelongToParent(GtkWindow* window);

}  // namespace zl::gtk
