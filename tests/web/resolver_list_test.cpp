// The desktop's proxy lookup through GIO, its resolver replaced by one that
// answers with the list a test sets: the list a PAC rule or GNOME's settings
// give reaches ResolveDesktopProxy the way GIO hands it over. A program of its
// own: GIO makes its default resolver once per process.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "web/desktop_proxy.h"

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

}  // namespace
}  // namespace zl
