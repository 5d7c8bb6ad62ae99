#pragma once
// What the toolkit reads from X itself: frame extents and the server time.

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

// The X server's current time, for requests that window managers order by time.
guint32 ServerTime(GdkWindow* window);

}  // namespace zl::gtk
