/* Clicks a point of the screen, as a user opening a drop-down list does, and
 * prints the milliseconds until a new window is mapped (the open list) and,
 * after an Esc, until it is unmapped again: the second figure also covers
 * everything the program does before it reads the key, drawing the list
 * included.
 *
 *   open_probe X Y
 *
 * Exit 1 when no window is mapped, or none unmapped, within 10 s.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* The next event of `type` on the root's children, or 0 past the deadline. */
static Window Await(Display* display, int type, Window wanted, double deadline) {
  while (Now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == type && type == MapNotify && event.xmap.override_redirect) return event.xmap.window;
      if (event.type == type && type == UnmapNotify && event.xunmap.window == wanted) return wanted;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    struct timeval wait = {0, 1000};
    select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: open_probe X Y\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XTestFakeMotionEvent(display, -1, atoi(argv[1]), atoi(argv[2]), 0);
  XSync(display, False);
  const double start = Now();
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
  Window list = Await(display, MapNotify, 0, start + 10000);
  if (!list) return 1;
  const double opened = Now();
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, escape, True, 0);
  XTestFakeKeyEvent(display, escape, False, 0);
  XFlush(display);
  if (!Await(display, UnmapNotify, list, opened + 10000)) return 1;
  printf("%.2f %.2f\n", opened - start, Now() - start);
  XCloseDisplay(display);
  return 0;
}
