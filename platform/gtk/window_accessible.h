#pragma once
// What a screen reader finds in a program window: the controls themselves, in
// reading order, as the window's children. The client area that holds them is
// layout only, and decoration (a shape box, a progress bar nothing sets) has
// nothing to say; neither is in the tree.

#include <gtkmm.h>

#include <vector>

namespace zl::gtk {

// A top-level window whose accessible lists `Controls` instead of its child.
class ProgramWindow : public Gtk::Window {
 public:
  explicit ProgramWindow(Gtk::WindowType type);
  // The widgets a screen reader reaches, in reading order; each must live as
  // long as the window. Set before the window is shown.
  void SetAccessibleControls(std::vector<Gtk::Widget*> controls);
  const std::vector<Gtk::Widget*>& AccessibleControls() const { return controls_; }

 private:
  std::vector<Gtk::Widget*> controls_;
};

}  // namespace zl::gtk
