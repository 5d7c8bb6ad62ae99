/*
 * Reports a fixed size to GTK, whatever the children need, and runs a replaceable painter before
 * Gtk::Fixed draws those children.
 */
#include "platform/gtk/surface.h"

#include <algorithm>

namespace zl::gtk {

Surface::Surface(int width, int height) : width_(width), height_(height) {
  set_has_window(true);
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK |
             Gdk::SMOOTH_SCROLL_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
}

void Surface::SetDesignSize(int width, int height) {
  // An unchanged size asks for no new layout.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  queue_resize();
}

// Uses the same one-pixel floor as the preferred sizes, so a 0 x 0 design matches its 1 x 1
// allocation instead of never matching.
bool Surface::HasDesignSize() const {
  return get_allocated_width() == std::max(width_, 1) && get_allocated_height() == std::max(height_, 1);
}

Gtk::SizeRequestMode Surface::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

// A zero-sized window cannot exist; one pixel stands in for it.
void Surface::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = std::max(width_, 1); }

void Surface::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = std::max(height_, 1); }

void Surface::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void Surface::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

bool Surface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (painter_) {
    // Keeps the painter's clip, transform and source from reaching the children, which are drawn
    // next.
    cr->save();
    painter_(cr, get_allocated_width(), get_allocated_height());
    cr->restore();
  }
  return Gtk::Fixed::on_draw(cr);
}

}  // namespace zl::gtk
