/* Starts a program and prints the milliseconds from its exec to the end of
 * the first line it writes on its standard output, then waits for it to end.
 * Gives the floors the same start as picture_probe gives the program.
 *
 *   line_probe PROGRAM [ARGS...]
 *
 * Exit 1 when the program writes no line within 10 s or ends unsuccessfully.
 */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: line_probe PROGRAM [ARGS...]\n");
    return 2;
  }
  int out[2];
  if (pipe(out) != 0) return 2;
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  close(out[1]);
  double deadline = start + 10000;
  double ended = -1;
  char line[256];
  size_t length = 0;
  while (ended < 0 && Now() < deadline) {
    struct pollfd ready = {out[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t got = read(out[0], line + length, sizeof line - 1 - length);
    if (got <= 0) break; /* the program closed its output without a line */
    length += (size_t)got;
    line[length] = '\0';
    if (strchr(line, '\n'))
      ended = Now() - start;
    else if (length == sizeof line - 1)
      break;
  }
  if (ended < 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "line_probe: %s wrote no line or failed\n", argv[1]);
    return 1;
  }
  printf("%.2f %s", ended, line);
  return 0;
}
