// The desktop's proxy lookup through GIO, its resolver replaced by one that
// answers with the list a test sets: the list a PAC rule or GNOME's settings
// give reaches ResolveDesktopProxy the way GIO hands it over, and decides
// whether a connection is begun before libcurl is loaded (EarlyConnection). A
// program of its own: GIO makes its default resolver once per process, and
// libcurl is not loaded until a test sends.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web/desktop_proxy.h"
#include "web/early_connection.h"
#include "web/http_request.h"

namespace {

std::mutex answers_mutex;
std::vector<std::string> answers;  // what the resolver answers every address

char** CopyAnswers() {
  const std::lock_guard lock(answers_mutex);
  char** list = g_new0(char*, answers.size() + 1);
  for (std::size_t i = 0; i < answers.size(); ++i) list[i] = g_strdup(answers[i].c_str());
  return list;
}

}  // namespace

extern "C" {

typedef struct {
  GObject parent;
} ZlListResolver;
typedef struct {
  GObjectClass parent_class;
} ZlListResolverClass;

static void zl_list_resolver_iface_init(GProxyResolverInterface* iface);
G_DEFINE_TYPE_WITH_CODE(ZlListResolver, zl_list_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, zl_list_resolver_iface_init))

static void zl_list_resolver_init(ZlListResolver*) {}
static void zl_list_resolver_class_init(ZlListResolverClass*) {}

static gboolean zl_list_resolver_is_supported(GProxyResolver*) { return TRUE; }
static gchar** zl_list_resolver_lookup(GProxyResolver*, const gchar*, GCancellable*, GError**) { return CopyAnswers(); }
static void zl_list_resolver_lookup_async(GProxyResolver* resolver, const gchar*, GCancellable* cancellable,
                                          GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(resolver, cancellable, callback, data);
  g_task_return_pointer(task, CopyAnswers(), reinterpret_cast<GDestroyNotify>(g_strfreev));
  g_object_unref(task);
}
static gchar** zl_list_resolver_lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

static void zl_list_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = zl_list_resolver_is_supported;
  iface->lookup = zl_list_resolver_lookup;
  iface->lookup_async = zl_list_resolver_lookup_async;
  iface->lookup_finish = zl_list_resolver_lookup_finish;
}

}  // extern "C"

namespace zl {
namespace {

class ResolverList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ahead of every resolver GIO knows, and named, so that no other is taken.
    g_io_extension_point_register(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, zl_list_resolver_get_type(),
                                   "zl-list-resolver", 1000);
    setenv("GIO_USE_PROXY_RESOLVER", "zl-list-resolver", 1);
  }
  static void Answer(std::vector<std::string> list) {
    const std::lock_guard lock(answers_mutex);
    answers = std::move(list);
  }
  void TearDown() override { ForgetDesktopProxies(); }
};

TEST_F(ResolverList, TheResolverIsTheTests) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  ASSERT_NE(resolver, nullptr);
  EXPECT_EQ(G_OBJECT_TYPE(resolver), zl_list_resolver_get_type());
}

// A PAC rule "PROXY p.example:3128; DIRECT" comes as the first case's list.
TEST_F(ResolverList, TheFirstUsableAnswerOfGiosListWins) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    const char* address;  // empty: direct
  };
  const Case cases[] = {
      {"proxy, then direct", {"http://p.example:3128", "direct://"}, "http://p.example:3128"},
      {"direct, then a proxy", {"direct://", "http://p.example:3128"}, ""},
      {"an unknown kind, then a proxy, then direct",
       {"ftp://f.example:21", "socks5://s.example:1080", "direct://"},
       "socks5h://s.example:1080"},
      {"nothing usable", {"ftp://f.example:21"}, ""},
  };
  for (const Case& c : cases) {
    Answer(c.list);
    ForgetDesktopProxies();  // each case is a new desktop rule
    EXPECT_EQ(ResolveDesktopProxy("http://catalogue.example/photo/down.txt").address, c.address) << c.what;
  }
}

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Whether a connection waits to be accepted within `ms`.
  bool Pending(int ms) const {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, ms) == 1;
  }
  // The next connection, or -1 when none comes within 5 s.
  int Accept() const { return Pending(5000) ? accept(fd_, nullptr, nullptr) : -1; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The client's port of a connection.
int PeerPort(int connection) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length);
  return ntohs(peer.sin_port);
}

// Reads one request on `connection` and answers it with `body`; false when no
// whole request head came within 5 s.
bool AnswerOne(int connection, const std::string& body) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return false;
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0) return false;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return write(connection, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
}

// First in this program: no request has loaded libcurl yet.
TEST_F(ResolverList, ADirectAnswerBeginsTheConnectionBeforeLibcurlAndTheRequestGoesOverIt) {
  ASSERT_EQ(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr) << "a test before this one loaded libcurl";
  Answer({"direct://"});
  Listener server;
  const std::shared_ptr<EarlyConnection> early = EarlyConnection::Begin(server.Url("/photo/down.txt"));
  ASSERT_NE(early, nullptr);
  const int connection = server.Accept();
  ASSERT_GE(connection, 0) << "the early connection did not reach the server";
  EXPECT_EQ(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);

  std::thread answer([&] { EXPECT_TRUE(AnswerOne(connection, "early")); });
  const RequestObject request = HttpRequest::Create();
  ASSERT_NE(request, nullptr);
  request->SetEarlyConnection(early);
  ASSERT_TRUE(request->Open("GET", server.Url("/photo/down.txt")));
  EXPECT_TRUE(request->Send()) << request->FailureText();
  answer.join();
  close(connection);
  EXPECT_EQ(request->Status(), 200);
  EXPECT_EQ(std::string(request->ResponseBody().begin(), request->ResponseBody().end()), "early");
  // The request made no connection of its own.
  EXPECT_FALSE(server.Pending(0));
}

// A server that closed the early connection before the request came gets the
// request on a new one: the request does not fail.
TEST_F(ResolverList, AnEarlyConnectionTheServerClosedIsLeftForANewOne) {
  Answer({"direct://"});
  Listener server;
  std::shared_ptr<EarlyConnection> early = EarlyConnection::Begin(server.Url("/photo/down.txt"));
  ASSERT_NE(early, nullptr);
  const int closed = server.Accept();
  ASSERT_GE(closed, 0);
  const int closed_port = PeerPort(closed);
  close(closed);

  int answered_port = -1;
  std::thread answer([&] {
    const int connection = server.Accept();
    EXPECT_GE(connection, 0);
    if (connection < 0) return;
    answered_port = PeerPort(connection);
    EXPECT_TRUE(AnswerOne(connection, "anew"));
    close(connection);
  });
  const RequestObject request = HttpRequest::Create();
  ASSERT_NE(request, nullptr);
  request->SetEarlyConnection(std::move(early));
  ASSERT_TRUE(request->Open("GET", server.Url("/photo/down.txt")));
  EXPECT_TRUE(request->Send()) << request->FailureText();
  answer.join();
  EXPECT_EQ(std::string(request->ResponseBody().begin(), request->ResponseBody().end()), "anew");
  EXPECT_NE(answered_port, closed_port);
}

// Whether a connection goes to the server before the request is sent follows
// the desktop's rule: through a proxy, nothing goes to the server itself.
TEST_F(ResolverList, AConnectionIsBegunOnlyWhenTheRuleSaysDirect) {
  struct Case {
    const char* what;
    std::vector<std::string> list;
    bool begun;
  };
  const Case cases[] = {
      {"direct", {"direct://"}, true},
      {"an http proxy", {"http://127.0.0.1:9"}, false},
      {"a SOCKS proxy", {"socks5://127.0.0.1:9"}, false},
      {"a proxy, then direct", {"http://127.0.0.1:9", "direct://"}, false},
      {"a kind curl cannot use, then direct", {"ftp://127.0.0.1:9", "direct://"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(c.list);
    ForgetDesktopProxies();
    Listener server;
    const std::shared_ptr<EarlyConnection> early = EarlyConnection::Begin(server.Url("/photo/down.txt"));
    EXPECT_EQ(early != nullptr, c.begun);
    // A connection of the test's own after it: the server takes connections in
    // the order they were made, so an early one would be accepted first.
    const int marker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(connect(marker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in own{};
    socklen_t length = sizeof own;
    getsockname(marker, reinterpret_cast<sockaddr*>(&own), &length);
    const int first = server.Accept();
    ASSERT_GE(first, 0);
    EXPECT_EQ(PeerPort(first) != ntohs(own.sin_port), c.begun);
    close(first);
    close(marker);
  }
}

// A request told to use a proxy goes through it even when a connection to the
// server was begun: that connection is closed unused.
TEST_F(ResolverList, ARequestThroughAProxyLeavesTheEarlyConnectionUnused) {
  Answer({"direct://"});
  Listener server;
  Listener proxy;
  std::shared_ptr<EarlyConnection> early = EarlyConnection::Begin(server.Url("/photo/down.txt"));
  ASSERT_NE(early, nullptr);
  const int to_server = server.Accept();
  ASSERT_GE(to_server, 0);

  std::thread answer([&] {
    const int to_proxy = proxy.Accept();
    EXPECT_GE(to_proxy, 0);
    if (to_proxy >= 0) {
      EXPECT_TRUE(AnswerOne(to_proxy, "through the proxy"));
    }
    close(to_proxy);
  });
  const RequestObject request = HttpRequest::Create();
  ASSERT_NE(request, nullptr);
  request->SetEarlyConnection(std::move(early));
  ASSERT_TRUE(request->SetProxy(2, "http://127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(request->Open("GET", server.Url("/photo/down.txt")));
  EXPECT_TRUE(request->Send()) << request->FailureText();
  answer.join();
  EXPECT_EQ(std::string(request->ResponseBody().begin(), request->ResponseBody().end()), "through the proxy");
  // The server's side sees the early connection end without a request.
  char byte = 0;
  pollfd ready{to_server, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 5000), 1);
  EXPECT_EQ(read(to_server, &byte, 1), 0);
  close(to_server);
}

}  // namespace
}  // namespace zl
