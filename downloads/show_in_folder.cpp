/*
 * Asks the file manager over D-Bus to show a file and opens its folder when that fails.
 * ShowInFolder sends the call and returns; OnShown gets the reply later, on the main loop, and
 * falls back to OpenFolder on an error.
 */
#include "downloads/show_in_folder.h"

#include <gio/gio.h>

#include "platform/gobject_ptr.h"
#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

// A file manager that hasn't replied by then counts as failed, and the folder is opened.
constexpr int kCallTimeoutMs = 5000;

void OpenFolder(const char* path) {
  GCharPtr folder(g_path_get_dirname(path));
  GCharPtr uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  GError* error = nullptr;
  // The address is null when the folder's path isn't absolute; `error` is then still null, hence
  // the two messages below.
  if (!uri || !g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    PrintDiagnostic(std::string("the folder ") + folder.get() +
                    " cannot be opened: " + (error ? error->message : "no address"));
  }
  g_clear_error(&error);
}

void OnShown(GObject* bus, GAsyncResult* result, gpointer path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    OpenFolder(static_cast<const char*>(path));
    g_error_free(error);
  }
  // The copy made for the call, freed on both outcomes.
  g_free(path);
}

// Without this check GLib would start a bus of its own through dbus-launch.
bool HasSessionBus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  GCharPtr socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

}  // namespace

void ShowInFolder(const char* path) {
  GCharPtr uri(g_filename_to_uri(path, nullptr, nullptr));
  auto bus = GObjectPtr<GDBusConnection>::Adopt(HasSessionBus() ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                                                                : nullptr);
  if (!bus || !uri) {
    OpenFolder(path);
    return;
  }
  const gchar* uris[] = {uri.get(), nullptr};
  // The path is copied because the reply comes after this function has returned, when the caller's
  // string may be gone.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, OnShown, g_strdup(path));
}

}  // namespace zl::gtk
