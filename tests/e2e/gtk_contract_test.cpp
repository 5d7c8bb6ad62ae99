// The GTK toolkit held to the toolkit contract, in this process, on an Xvfb
// display of its own with openbox.

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/ui_thread.h"
#include "platform/text/code_page.h"
#include "tests/contract/toolkit_contract.h"
#include "tests/e2e/x_session.h"

namespace zl::contract {
namespace {

// One display and one toolkit for the process: GTK starts once. The display
// goes with the last test, so that no Xvfb outlives the run; the toolkit is
// left as it is, as nothing runs its loop after that.
class GtkDisplay : public ::testing::Environment {
 public:
  void TearDown() override {
    delete session_;
    session_ = nullptr;
  }

  static Toolkit& Shared() {
    if (!session_) session_ = new e2e::XSession(true);
    static Toolkit* toolkit = CreateGtkToolkit().release();
    return *toolkit;
  }

 private:
  static inline e2e::XSession* session_ = nullptr;
};

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new GtkDisplay);

Toolkit& Gtk() { return GtkDisplay::Shared(); }

// The toplevel whose title ends in the window's name, as the contract's designs give it.
GtkWindow* Toplevel(const std::string& window) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
    const std::string text = title ? title : "";
    if (text.size() > window.size() && text.compare(text.size() - window.size(), window.size(), window) == 0) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

const ToolkitUnderTest kGtk{
    .toolkit = []() -> Toolkit& { return Gtk(); },
    .settle =
        [](const std::function<bool()>& done, int ms) {
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          do {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          } while (std::chrono::steady_clock::now() < end);
          return done();
        },
    // What the window manager has put in the window's state.
    .is_above =
        [](Toolkit&, const std::string& window) {
          GtkWindow* toplevel = Toplevel(window);
          GdkWindow* native = toplevel ? gtk_widget_get_window(GTK_WIDGET(toplevel)) : nullptr;
          if (!native) return false;
          GdkAtom type = nullptr;
          gint format = 0;
          gint length = 0;
          guchar* data = nullptr;
          if (!gdk_property_get(native, gdk_atom_intern_static_string("_NET_WM_STATE"),
                                gdk_atom_intern_static_string("ATOM"), 0, 4096, FALSE, &type, &format, &length,
                                &data)) {
            return false;
          }
          const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
          bool found = false;
          const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
          for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
            found = found || atoms[i] == above;
          }
          g_free(data);
          return found;
        },
};

// Not the contract's, GTK's own: a worker's batch of list items is one wake-up
// of the user-interface thread however long, while that thread runs its loop
// and takes every task as soon as it comes.
TEST_P(ToolkitContract, AWorkersBatchOfItemsWakesTheUserInterfaceThreadOnce) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef list{window_, "list"};
  constexpr int kBatches = 20;
  constexpr int kEach = 500;
  std::atomic<bool> finished{false};
  const std::uint64_t before = gtk::QueuedUiTasks();
  std::thread worker([&] {
    for (int batch = 0; batch < kBatches; ++batch) {
      std::vector<ListItem> items;
      for (int i = 0; i < kEach; ++i) items.push_back({Cp936("项") + std::to_string(i), batch * kEach + i});
      kit_.ListAddItems(list, std::move(items));
    }
    finished = true;
  });
  // The loop waits for work as the program's does, waking at once for a task;
  // a timer makes sure it also looks at `finished` now and then.
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_LE(gtk::QueuedUiTasks() - before, static_cast<std::uint64_t>(kBatches));
  // Every item in, after the design's two.
  EXPECT_TRUE(GetParam()->settle(
      [&] {
        kit_.SetInt(list, Property::kCurrentItem, 1000000);
        return kit_.GetInt(list, Property::kCurrentItem) == 2 + kBatches * kEach - 1;
      },
      5000));
}

INSTANTIATE_TEST_SUITE_P(Gtk, ToolkitContract, ::testing::Values(&kGtk),
                         [](const ::testing::TestParamInfo<const ToolkitUnderTest*>&) { return "gtk"; });

}  // namespace
}  // namespace zl::contract
