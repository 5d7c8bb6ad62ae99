/*
 * Launches the Python test server as a child process and ties its life to a pipe. The constructor
 * spawns it with stdin and stdout on pipes, waits for its start-up lines and takes the ports and
 * the certificate path from them. The write end of its stdin stays open until Stop closes it,
 * which tells the child to end. Stop also cleans up after a failed start-up.
 */
#include "tests/support/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace zl {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

// Reads "name value" lines from the server until "ready".
std::vector<std::string> ReadStartLines(int fd) {
  // A read may end in the middle of a line, so the unfinished part waits in `pending` until its
  // newline arrives.
  std::vector<std::string> lines;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (lines.back() == "ready") return lines;
    }
    // Worked out afresh on each pass, so many small reads cannot stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("test server: no \"ready\" in time");
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, where the deadline check decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("test server: exited before \"ready\"");
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

TestServer::TestServer(const TestServerOptions& options) {
  std::vector<std::string> args = {"python3", ZL_TEST_SERVER_SCRIPT};
  if (!options.root.empty()) args.insert(args.end(), {"--root", options.root});
  if (options.tls) args.push_back("--tls");
  if (!options.proxy_auth.empty()) args.insert(args.end(), {"--proxy-auth", options.proxy_auth});
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int to_child[2];
  int from_child[2];
  // O_CLOEXEC keeps the parent's ends out of the child, which would otherwise hold its own stdin
  // open and never see it close; the copies made by dup2 do not carry the flag.
  if (pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    throw std::runtime_error("test server: pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, its exit shows up as end of file in ReadStartLines.
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  if (spawned != 0) {
    pid_ = -1;
    close(from_child[0]);
    close(stdin_fd_);
    throw std::runtime_error("test server: cannot start python3");
  }

  std::vector<std::string> lines;
  try {
    lines = ReadStartLines(from_child[0]);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child is ended here.
    close(from_child[0]);
    Stop();
    throw;
  }
  close(from_child[0]);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string name, value;
    in >> name >> value;
    if (name == "http") http_port_ = std::stoi(value);
    if (name == "https") https_port_ = std::stoi(value);
    if (name == "proxy") proxy_port_ = std::stoi(value);
    if (name == "cert") certificate_ = value;
  }
}

TestServer::~TestServer() { Stop(); }

void TestServer::Stop() {
  // Closing its stdin lets the server clean up after itself; it gets a second
  // for that before it is terminated.
  if (stdin_fd_ != -1) close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      break;
    }
    usleep(5000);
  }
  pid_ = -1;
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string TestServer::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

}  // namespace zl
