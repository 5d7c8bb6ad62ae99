// The GTK toolkit held to the toolkit contract, in this process, on an Xvfb
// display of its own with openbox.

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/gtk/gtk_toolkit.h"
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

INSTANTIATE_TEST_SUITE_P(Gtk, ToolkitContract, ::testing::Values(&kGtk),
                         [](const ::testing::TestParamInfo<const ToolkitUnderTest*>&) { return "gtk"; });

}  // namespace
}  // namespace zl::contract
