/*
 * Learns the size a window has when first mapped by listening on its own X connection for events
 * of the root window. The constructor selects those events, so it must run before the program is
 * spawned. FirstMapOf then works through the queue, keeping the last configured size of each new
 * top-level window, and answers at the first map whose window carries the wanted pid.
 */
#include "tests/e2e/map_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <map>
#include <stdexcept>

namespace zl::e2e {

struct MapWatch::Impl {
  Display* display = nullptr;
  // Top-level windows seen created, with their size as last configured.
  std::map<Window, MapSize> sizes;
  // Set once a window of the pid was already mapped when its creation was handled; a later map of
  // that program then counts as too late.
  bool missed = false;
};

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows may vanish meanwhile

long PidOf(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &remaining, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    // Xlib hands back format 32 items as longs, even where a long has 64 bits.
    pid = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  return pid;
}

}  // namespace

MapWatch::MapWatch(const std::string& display) : impl_(new Impl) {
  impl_->display = XOpenDisplay(display.c_str());
  if (!impl_->display) {
    delete impl_;
    throw std::runtime_error("cannot open display " + display);
  }
  // Xlib's default handler would end the whole test process on the first error.
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(impl_->display, DefaultRootWindow(impl_->display), SubstructureNotifyMask);
  XSync(impl_->display, False);
}

MapWatch::~MapWatch() {
  XCloseDisplay(impl_->display);
  delete impl_;
}

FirstMap MapWatch::FirstMapOf(pid_t pid, std::chrono::milliseconds timeout) {
  Display* display = impl_->display;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Poll only once Xlib's own queue is empty, since events already read no longer wake the
    // socket; 20 ms keeps the deadline checked.
    if (XPending(display) == 0) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display) &&
        !event.xcreatewindow.override_redirect) {
      const Window window = event.xcreatewindow.window;
      // Its own changes from now on; what happened before this is read back.
      XSelectInput(display, window, StructureNotifyMask);
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes)) continue;
      impl_->sizes[window] = {attributes.width, attributes.height};
      if (attributes.map_state != IsUnmapped && PidOf(display, window) == pid) impl_->missed = true;
    } else if (event.type == ConfigureNotify) {
      auto known = impl_->sizes.find(event.xconfigure.window);
      if (known != impl_->sizes.end()) known->second = {event.xconfigure.width, event.xconfigure.height};
    } else if (event.type == MapNotify) {
      auto known = impl_->sizes.find(event.xmap.window);
      // The pid is read at map time, as the property may be set after creation.
      if (known != impl_->sizes.end() && PidOf(display, known->first) == pid) {
        if (impl_->missed) return {FirstMap::kTooLate, {}};
        return {FirstMap::kMapped, known->second};
      }
    }
  }
  return {FirstMap::kNotMapped, {}};
}

}  // namespace zl::e2e
