/*
 * Finds the browser module on disk, opens it and resolves its entry points into a table of
 * function pointers. LoadBrowserModule does this at its first call and keeps the outcome in
 * statics, so later calls return the same table or the same null. The statics have no lock, so
 * calls must not overlap.
 */
#include "platform/gtk/browser_loader.h"

#include <gmodule.h>

#include <string>

#include "platform/diagnostic.h"

namespace zl::gtk {
namespace {

// The program's own folder.
std::string ProgramFolder() {
  // The link names the running executable whatever the working directory is; if it cannot be read,
  // the two candidates relative to the program stay empty and are skipped.
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return {};
  gchar* folder = g_path_get_dirname(program);
  std::string path(folder);
  g_free(folder);
  g_free(program);
  return path;
}

GModule* OpenModule() {
  // Beside the program, then where an installed program keeps it (relative to its
  // own folder, so any install prefix works), then where the build put it.
  const std::string folder = ProgramFolder();
  const std::string candidates[] = {
      folder.empty() ? std::string() : folder + "/" + ZL_BROWSER_MODULE_NAME,
      folder.empty() ? std::string() : folder + "/" + ZL_BROWSER_MODULE_INSTALLED_FROM_PROGRAM,
      ZL_BROWSER_MODULE_PATH,
  };
  for (const std::string& path : candidates) {
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
    // A file that exists but does not open is reported, and the search goes on with the next
    // candidate. Local binding keeps the module's symbols out of the global namespace.
    if (GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL)) return module;
    PrintDiagnostic(std::string("the browser module cannot be opened: ") + g_module_error());
  }
  return nullptr;
}

}  // namespace

const BrowserModule* LoadBrowserModule() {
  static bool tried = false;
  static BrowserModule module{};
  static bool loaded = false;
  if (tried) return loaded ? &module : nullptr;
  // Set before the attempt, so a failure is final for this run and its message is printed once.
  tried = true;
  GModule* handle = OpenModule();
  gpointer create = nullptr, navigate = nullptr, end_pages = nullptr, set_window = nullptr, may_close = nullptr;
  // The table is filled only when the five symbols are found, so a caller never gets one with a
  // null entry.
  if (handle && g_module_symbol(handle, "zl_browser_create", &create) &&
      g_module_symbol(handle, "zl_browser_navigate", &navigate) &&
      g_module_symbol(handle, "zl_browser_end_pages", &end_pages) &&
      g_module_symbol(handle, "zl_browser_set_window", &set_window) &&
      g_module_symbol(handle, "zl_browser_may_close", &may_close)) {
    // The module can no longer be unloaded, which keeps the function pointers below valid until
    // the process ends.
    g_module_make_resident(handle);
    module.create = reinterpret_cast<void* (*)()>(create);
    module.navigate = reinterpret_cast<void (*)(void*, const char*)>(navigate);
    module.end_pages = reinterpret_cast<void (*)(void*)>(end_pages);
    module.set_window = reinterpret_cast<void (*)(void*, void*)>(set_window);
    module.may_close = reinterpret_cast<int (*)(void*, void (*)(void*), void*)>(may_close);
    loaded = true;
  } else {
    PrintDiagnostic("the browser module is missing; downloads are unavailable");
  }
  return loaded ? &module : nullptr;
}

}  // namespace zl::gtk
