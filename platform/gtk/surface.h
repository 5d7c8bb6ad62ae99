#pragma once
// Surface: a control with a window of its own and exactly its design size.
// Picture boxes, transparent labels, shape boxes and each window's client area
// are surfaces. Having a GdkWindow each is what lets the pointer test name the
// control under the pointer; keeping the design size (never the size of the
// children) lets controls reach past their parent's edge and be cut off there.

#include <gtkmm.h>

#include <functional>

namespace zl::gtk {

class Surface : public Gtk::Fixed {
 public:
  using Painter = std::function<void(const Cairo::RefPtr<Cairo::Context>&, int width, int height)>;

  Surface(int width, int height);
  void SetDesignSize(int width, int height);
  // False while a new design size waits for the window's next layout.
  bool HasDesignSize() const;
  // Drawn under the children.
  void SetPainter(Painter painter) { painter_ = std::move(painter); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int width_;
  int height_;
  Painter painter_;
};

}  // namespace zl::gtk
