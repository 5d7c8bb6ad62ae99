#include "platform/gtk/accessibility_bus.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

// The session bus as libdbus finds it without launching one: the variable, else
// the user's bus socket.
std::string SessionBusAddress() {
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  if (access(socket.c_str(), F_OK) != 0) return {};
  return "unix:path=" + socket;
}

struct Lookup {
  GMainContext* context = nullptr;
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  bool over = false;
  bool answered = false;  // the bus said something, an error included
  std::string address;
};

void OnAddress(GObject* source, GAsyncResult* result, gpointer data) {
  auto* lookup = static_cast<Lookup*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  lookup->over = true;
  if (reply) {
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    lookup->address = address ? address : "";
    lookup->answered = true;
    g_variant_unref(reply);
  } else {
    lookup->answered = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                       !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) &&
                       !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) &&
                       !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) &&
                       !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
    g_error_free(error);
  }
}

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
  auto* lookup = static_cast<Lookup*>(data);
  GError* error = nullptr;
  lookup->bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (!lookup->bus) {
    // No bus to ask: the bridge finds none either, at once.
    lookup->over = true;
    lookup->answered = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    return;
  }
  g_dbus_connection_call(lookup->bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, lookup->cancellable, OnAddress, lookup);
}

}  // namespace

void LearnAccessibilityBus(std::chrono::milliseconds bound) {
  if (getenv("NO_AT_BRIDGE") || getenv("AT_SPI_BUS_ADDRESS")) return;
  const std::string session = SessionBusAddress();
  if (session.empty()) return;

  // Left behind, not freed, when the bus does not answer in time: the
  // question may still be under way and its callback would find it.
  auto* lookup = new Lookup;
  lookup->context = g_main_context_new();
  lookup->cancellable = g_cancellable_new();
  g_main_context_push_thread_default(lookup->context);
  g_dbus_connection_new_for_address(session.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, lookup->cancellable, OnConnected, lookup);
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(bound).count();
  GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
  g_source_set_callback(
      timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timer, lookup->context);
  while (!lookup->over && g_get_monotonic_time() < deadline) g_main_context_iteration(lookup->context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_pop_thread_default(lookup->context);
  const bool over = lookup->over;
  const bool answered = lookup->answered;
  const std::string address = lookup->address;
  if (over) {
    if (lookup->bus) {
      g_dbus_connection_close_sync(lookup->bus, nullptr, nullptr);
      g_object_unref(lookup->bus);
    }
    g_object_unref(lookup->cancellable);
    g_main_context_unref(lookup->context);
    delete lookup;
  } else {
    // A bus that does not answer may not heed the cancel either: nothing waits
    // for it, and its context is never run again.
    g_cancellable_cancel(lookup->cancellable);
  }

  if (!address.empty()) {
    setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
  } else if (!answered) {
    setenv("NO_AT_BRIDGE", "1", 1);
    PrintDiagnostic("the accessibility bus did not answer within " + std::to_string(bound.count() / 1000) +
                    " s: screen readers are not served this run");
  }
}

}  // namespace zl::gtk
