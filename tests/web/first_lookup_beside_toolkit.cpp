// Starts as the program does: the lookups prepared on the main thread, then a
// worker's first proxy lookup while the main thread makes its first GFile, as
// GTK does when it reads a style sheet. Ends with 0 once both are done; a
// deadlock between them keeps it from ending.

#include <gio/gio.h>

#include <atomic>
#include <thread>

#include "web/desktop_proxy.h"

int main() {
  zl::PrepareDesktopProxyLookups();
  std::atomic<bool> asking = false;
  std::thread worker([&asking] {
    asking = true;
    zl::ResolveDesktopProxy("http://127.0.0.1:9/");
  });
  // The two as close together as can be: that is where they met.
  while (!asking) std::this_thread::yield();
  GFile* file = g_file_new_for_uri("file:///");
  g_object_unref(file);
  worker.join();
  return 0;
}
