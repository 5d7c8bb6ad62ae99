// The floor of the start-up benchmark: the least a gtkmm program does to show
// a window, with the same GTK settings as the program.

#include <gtkmm.h>

#include <cstdlib>

int main() {
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GDK_GL", "disable", 1);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  Gtk::Main::init_gtkmm_internals();
  Gtk::Window window;
  window.set_title("floor");
  window.set_default_size(424, 349);
  window.signal_delete_event().connect([](GdkEventAny*) {
    std::exit(0);
    return false;
  });
  window.show_all();
  Glib::MainLoop::create()->run();
  return 0;
}
