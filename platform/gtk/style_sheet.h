#pragma once
// The program's own style sheets. A sheet GTK refuses costs its looks, never the
// program: GTK's reason goes to standard error and the sheet is left out.

#include <gtkmm.h>

#include <string>

namespace zl::gtk {

// A provider holding `css`, or null when GTK refused it. `what` names the sheet
// in the line written to standard error.
Glib::RefPtr<Gtk::CssProvider> StyleSheet(const std::string& css, const char* what);

}  // namespace zl::gtk
