/* Starts a program and prints the milliseconds from its exec to the first
 * picture drawn in its main window's picture box (the box's inside is no
 * longer one flat colour), then those to its main window first managed by
 * the window manager, then its peak resident memory until then in KiB
 * (VmHWM; -1 when unread). Then ends the program.
 *
 *   picture_probe X Y WIDTH HEIGHT PROGRAM [ARGS...]
 *
 * X, Y, WIDTH and HEIGHT give the area to watch in the client window of the
 * program's first managed top-level window. Gives up after 10 s (exit 1).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* A failed XGetImage (window not yet viewable, or already gone) is expected
   while polling; the default handler would end the probe. */
static int IgnoreXError(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static long CardinalProperty(Display* display, Window window, Atom name) {
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* data = NULL;
  long value = -1;
  if (XGetWindowProperty(display, window, name, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    value = (long)*(unsigned long*)data;
  }
  if (data) XFree(data);
  return value;
}

/* The window manager lists the top-level windows it manages on the root; the
   program's main window is the one carrying its process id. */
static Window FindClientOf(Display* display, Atom client_list, Atom wm_pid, pid_t pid) {
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* data = NULL;
  Window found = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 1024, False, XA_WINDOW, &type, &format,
                         &count, &left, &data) == Success &&
      data && format == 32) {
    Window* windows = (Window*)data;
    for (unsigned long i = 0; i < count && found == None; ++i) {
      if (CardinalProperty(display, windows[i], wm_pid) == (long)pid) found = windows[i];
    }
  }
  if (data) XFree(data);
  return found;
}

/* 1 when every pixel of the area has the same value, 0 when not, -1 when the
   area could not be read. */
static int IsFlat(Display* display, Window window, int x, int y, unsigned width, unsigned height) {
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return -1;
  unsigned long first = XGetPixel(image, 0, 0);
  int flat = 1;
  for (unsigned row = 0; row < height && flat; ++row) {
    for (unsigned column = 0; column < width; ++column) {
      if (XGetPixel(image, (int)column, (int)row) != first) {
        flat = 0;
        break;
      }
    }
  }
  XDestroyImage(image);
  return flat;
}

/* VmHWM of the process, in KiB; -1 when it cannot be read. */
static long PeakResidentKib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status)) {
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: picture_probe X Y WIDTH HEIGHT PROGRAM [ARGS...]\n");
    return 2;
  }
  int x = atoi(argv[1]);
  int y = atoi(argv[2]);
  int width = atoi(argv[3]);
  int height = atoi(argv[4]);
  if (x < 0 || y < 0 || width <= 0 || height <= 0) {
    fprintf(stderr, "picture_probe: the area must lie in the window\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "picture_probe: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);

  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    /* A group of its own, so that helpers it starts end with it. */
    setpgid(0, 0);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  setpgid(pid, pid);
  double deadline = start + 10000;
  double drawn = -1;
  Window window = None;
  double managed = -1;
  while (drawn < 0 && Now() < deadline) {
    if (window == None) {
      window = FindClientOf(display, client_list, wm_pid, pid);
      if (window != None) managed = Now() - start;
    }
    if (window != None && IsFlat(display, window, x, y, (unsigned)width, (unsigned)height) == 0) {
      drawn = Now() - start;
      break;
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "picture_probe: the program ended before drawing a picture\n");
      kill(-pid, SIGKILL);
      XCloseDisplay(display);
      return 1;
    }
    usleep(1000);
  }
  long peak = PeakResidentKib(pid);
  kill(-pid, SIGKILL);
  waitpid(pid, NULL, 0);
  XCloseDisplay(display);
  if (drawn < 0) {
    fprintf(stderr, "picture_probe: %s\n",
            window == None ? "no window of the program was managed within 10 s"
                           : "the picture box stayed one flat colour for 10 s");
    return 1;
  }
  printf("%.2f %.2f %ld\n", drawn, managed, peak);
  return 0;
}
