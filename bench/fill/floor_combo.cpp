// The floor of the list-filling benchmark: a bare gtkmm window with a combo
// holding every title, filled at once before the window shows, and the first
// entry's picture stretched where the program shows it (8,37, 408 x 304), so
// that the same probe times both. No network, no JSON: the titles come one a
// line from a file. The combo is set up as the program's list is, and no
// further: shown as a list, and its line showing the choice not measuring every
// item to fit the widest (which a default combo does at every layout).
//
//   fill_floor_combo TITLES_FILE PICTURE_FILE

#include <gtkmm.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GDK_GL", "disable", 1);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  Gtk::Main::init_gtkmm_internals();
  Gtk::Window window;
  window.set_title("floor");
  window.set_default_size(424, 349);
  Gtk::Fixed fixed;
  window.add(fixed);
  Gtk::ComboBoxText combo;
  combo.set_size_request(312, 27);
  fixed.put(combo, 8, 8);
  auto sheet = Gtk::CssProvider::create();
  sheet->load_from_data("* { -GtkComboBox-appears-as-list: true; }");
  combo.get_style_context()->add_provider(sheet, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_cell_view_set_fit_model(GTK_CELL_VIEW(gtk_bin_get_child(GTK_BIN(combo.gobj()))), FALSE);
  Gtk::Image image(Gdk::Pixbuf::create_from_file(argv[2])->scale_simple(408, 304, Gdk::INTERP_BILINEAR));
  image.set_size_request(408, 304);
  fixed.put(image, 8, 37);
  window.signal_delete_event().connect([](GdkEventAny*) {
    std::exit(0);
    return false;
  });
  window.show_all();
  // Filled at once, before the first frame: the rows go into a model no widget
  // watches yet (a watched model costs its watchers a signal per row), which
  // the combo then takes. After show_all, where the combo's style has made it
  // a list: a combo shown as a menu builds a menu item for every row, each
  // appended to a list that is walked to its end.
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  std::ifstream titles(argv[1]);
  for (std::string title; std::getline(titles, title);) {
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, title.c_str(), -1);
  }
  gtk_combo_box_set_model(GTK_COMBO_BOX(combo.gobj()), GTK_TREE_MODEL(store));
  g_object_unref(store);
  combo.set_active(0);
  Glib::MainLoop::create()->run();
  return 0;
}
