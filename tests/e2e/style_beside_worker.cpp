// Starts as the program does: the toolkit's start prepared on the main thread,
// then a worker busy with GLib's one-time guards (as a worker's first GIO and
// libcurl use is) while the main thread reads its first style sheet. Ends with 0
// when the sheet was taken, 1 when it was refused.

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/style_sheet.h"

int main() {
  zl::PrepareToolkitStart();
  std::atomic<bool> busy = false;
  std::thread worker([&busy] {
    // Each guard's first use takes GLib's one lock for all of them.
    auto guards = std::make_unique<gsize[]>(200'000);
    busy = true;
    for (int i = 0; i < 200'000; ++i) {
      if (g_once_init_enter(&guards[i])) g_once_init_leave(&guards[i], 1);
    }
  });
  while (!busy) std::this_thread::yield();
  // Numbers, as the controls' sheet has.
  const bool taken = static_cast<bool>(zl::gtk::StyleSheet("* { min-height: 0; padding: 0 4px; }", "the controls"));
  worker.join();
  return taken ? 0 : 1;
}
