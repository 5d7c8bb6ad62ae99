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

// True when the window manager can also tell the extents of a window it has
// not mapped yet, when asked with RequestFrameExtents.
bool WindowManagerEstimatesFrames(GdkScreen* screen);

// Asks the window manager to set the extents that the window will have once
// mapped; it answers by setting them as for a mapped window.
void RequestFrameExtents(GdkWindow* toplevel);

// The extents the window manager has set on the window, if it has.
std::optional<FrameExtents> ReadFrameExtents(GdkWindow* toplevel);

// Waits up to `timeout_ms` for the window manager to set the extents. Reads the
// X connection itself: GTK's loop would meanwhile run a frame for the window
// not yet shown, and GTK spaces frames 16.7 ms apart.
std::optional<FrameExtents> WaitForFrameExtents(GdkWindow* toplevel, int timeout_ms);

// The X server's current time, for requests that window managers order by time.
guint32 ServerTime(GdkWindow* window);

}  // namespace zl::gtk
