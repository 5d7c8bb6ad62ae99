#pragma once
// The window manager's frame around a toplevel, from _NET_FRAME_EXTENTS.

#include <gdk/gdk.h>

#include <optional>

namespace zl::gtk {

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// True when a window manager runs that publishes frame extents.
bool WindowManagerPublishesFrames(GdkScreen* screen);

// The extents the window manager has set on the window, if it has.
std::optional<FrameExtents> ReadFrameExtents(GdkWindow* toplevel);

}  // namespace zl::gtk
