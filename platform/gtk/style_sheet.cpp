/*
 * gtkmm reports a sheet that GTK cannot parse by throwing, so the catch turns this into a
 * diagnostic and an empty pointer, which callers must test.
 */
#include "platform/gtk/style_sheet.h"

#include "platform/diagnostic.h"

namespace zl::gtk {

Glib::RefPtr<Gtk::CssProvider> StyleSheet(const std::string& css, const char* what) {
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(css);
  } catch (const Glib::Error& error) {
    PrintDiagnostic(std::string("the style sheet for ") + what + " was refused: " + error.what().raw());
    return {};
  }
  return provider;
}

}  // namespace zl::gtk
