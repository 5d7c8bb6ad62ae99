/* Listens on 127.0.0.1:PORT, starts a program and prints the milliseconds
 * from its exec to the first TCP connection accepted there. Then ends the
 * program: the connection is never answered.
 *
 *   connect_probe PORT PROGRAM [ARGS...]
 *
 * Exit 1 when nothing connects within 10 s, 2 when the port cannot be taken.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: connect_probe PORT PROGRAM [ARGS...]\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 8) != 0) {
    perror("connect_probe: 127.0.0.1");
    return 2;
  }
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double accepted = -1;
  struct pollfd ready = {listener, POLLIN, 0};
  /* Readable once a connection has been set up: the kernel answers the
     handshake itself, so this is when the client's connect completed. */
  if (poll(&ready, 1, 10000) == 1) {
    accepted = Now() - start;
    int connection = accept(listener, NULL, NULL);
    if (connection >= 0) close(connection);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  close(listener);
  if (accepted < 0) {
    fprintf(stderr, "connect_probe: %s made no connection within 10 s\n", argv[2]);
    return 1;
  }
  printf("%.2f\n", accepted);
  return 0;
}
