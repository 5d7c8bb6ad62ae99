/* Starts a program and reports, on one line, the milliseconds from its exec
 * to the first top-level window mapped on the display, and its resident
 * memory in KiB after it has idled for a while; then ends it.
 *
 *   map_probe IDLE_MS PROGRAM [ARGS...]
 */
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static long ResidentKib(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "VmRSS:", 6) == 0) kib = atol(line + 6);
  }
  fclose(status);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: map_probe IDLE_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  int idle_ms = atoi(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (!display) return 2;
  /* Top-level maps (the client itself, or the frame a window manager puts
     around it) are reported to the root window. */
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double mapped = -1;
  double deadline = start + 10000;
  /* Only windows created after the exec count: the window manager's own
     windows may be mapped again at any time. */
  Window created[256];
  int created_count = 0;
  while (mapped < 0 && Now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify && created_count < 256) created[created_count++] = event.xcreatewindow.window;
      if (event.type == MapNotify && mapped < 0) {
        for (int i = 0; i < created_count; ++i) {
          if (created[i] == event.xmap.window) mapped = Now() - start;
        }
      }
    }
    if (mapped < 0) usleep(200);
  }
  usleep((useconds_t)idle_ms * 1000);
  long rss = ResidentKib(pid);
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  XCloseDisplay(display);
  if (mapped < 0) {
    fprintf(stderr, "map_probe: no window of %s was mapped within 10 s\n", argv[2]);
    return 1;
  }
  /* Its own child cannot vanish unless it ended by itself: a figure of the
     memory of no process would be no figure. */
  if (rss < 0) {
    fprintf(stderr, "map_probe: %s ended before its memory was read\n", argv[2]);
    return 1;
  }
  printf("%.2f %ld\n", mapped, rss);
  return 0;
}
