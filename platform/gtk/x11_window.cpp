#include "platform/gtk/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>

namespace zl::gtk {
namespace {

constexpr gint64 kRecheckMs = 5;

}  // namespace

bool WindowManagerPublishesFrames(GdkScreen* screen) {
  return GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"));
}

bool WindowManagerEstimatesFrames(GdkScreen* screen) {
  return WindowManagerPublishesFrames(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"));
}

void RequestFrameExtents(GdkWindow* toplevel) {
  if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) return;
  GdkDisplay* display = gdk_window_get_display(toplevel);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = gdk_x11_window_get_xid(toplevel);
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(xdisplay, gdk_x11_window_get_xid(gdk_screen_get_root_window(gdk_window_get_screen(toplevel))), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
}

std::optional<FrameExtents> ReadFrameExtents(GdkWindow* toplevel) {
  if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(toplevel);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(xdisplay, gdk_x11_window_get_xid(toplevel), atom, 0, 4, False, XA_CARDINAL, &type,
                                  &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<FrameExtents> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
    // Format-32 properties come back as longs.
    const long* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                           static_cast<int>(values[3])};
  }
  if (data) XFree(data);
  return extents;
}

std::optional<FrameExtents> WaitForFrameExtents(GdkWindow* toplevel, int timeout_ms) {
  if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) return std::nullopt;
  const int connection = ConnectionNumber(gdk_x11_display_get_xdisplay(gdk_window_get_display(toplevel)));
  const gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  while (true) {
    // A read is a round trip: when the property is set after it, the
    // window manager's change comes as an event and wakes the poll below.
    if (std::optional<FrameExtents> extents = ReadFrameExtents(toplevel)) return extents;
    const gint64 left_us = deadline - g_get_monotonic_time();
    if (left_us <= 0) return std::nullopt;
    // Unless Xlib took that event in with the read's reply: the connection
    // then stays quiet, and a wait to the deadline made the window appear a
    // whole second late (seen about once in sixty starts). Short waits bound
    // what a missed event costs.
    pollfd readable{connection, POLLIN, 0};
    poll(&readable, 1, static_cast<int>(std::min<gint64>((left_us + 999) / 1000, kRecheckMs)));
  }
}

guint32 ServerTime(GdkWindow* window) {
  return GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

}  // namespace zl::gtk
