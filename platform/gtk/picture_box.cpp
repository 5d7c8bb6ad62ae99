#include "platform/gtk/picture_box.h"

#include <algorithm>

namespace zl::gtk {
namespace {

// A thin sunken edge: dark above and left, light below and right.
void PaintSunkenEdge(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  cr->set_line_width(1);
  cr->set_source_rgb(0.5, 0.5, 0.5);
  cr->move_to(0.5, height - 0.5);
  cr->line_to(0.5, 0.5);
  cr->line_to(width - 0.5, 0.5);
  cr->stroke();
  cr->set_source_rgb(1, 1, 1);
  cr->move_to(width - 0.5, 0.5);
  cr->line_to(width - 0.5, height - 0.5);
  cr->line_to(0.5, height - 0.5);
  cr->stroke();
}

}  // namespace

PictureBox::PictureBox(int width, int height, PictureFit fit, bool sunken_edge)
    : Surface(width, height), fit_(fit), sunken_edge_(sunken_edge) {
  SetPainter([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { Paint(cr, w, h); });
}

PictureBox::~PictureBox() { StopAnimation(); }

void PictureBox::StopAnimation() {
  frame_timer_.disconnect();
  if (frames_) g_object_unref(frames_);
  frames_ = nullptr;
}

void PictureBox::SetPicture(PictureAnimation picture) {
  StopAnimation();
  picture_ = std::move(picture);
  if (picture_ && !gdk_pixbuf_animation_is_static_image(picture_.get())) {
    frames_ = gdk_pixbuf_animation_get_iter(picture_.get(), nullptr);
    ScheduleFrame();
  }
  queue_draw();
}

void PictureBox::ScheduleFrame() {
  int delay = gdk_pixbuf_animation_iter_get_delay_time(frames_);
  if (delay < 0) return;  // the last frame stays
  frame_timer_ = Glib::signal_timeout().connect(
      [this] {
        if (gdk_pixbuf_animation_iter_advance(frames_, nullptr)) queue_draw();
        ScheduleFrame();
        return false;
      },
      static_cast<unsigned>(std::max(delay, 20)));
}

void PictureBox::Paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  int inset = sunken_edge_ ? 1 : 0;
  if (picture_) {
    GdkPixbuf* frame = frames_ ? gdk_pixbuf_animation_iter_get_pixbuf(frames_)
                               : gdk_pixbuf_animation_get_static_image(picture_.get());
    int inner_width = width - 2 * inset;
    int inner_height = height - 2 * inset;
    if (frame && inner_width > 0 && inner_height > 0) {
      cr->save();
      cr->rectangle(inset, inset, inner_width, inner_height);
      cr->clip();
      cr->translate(inset, inset);
      if (fit_ == PictureFit::kStretch) {
        cr->scale(static_cast<double>(inner_width) / gdk_pixbuf_get_width(frame),
                  static_cast<double>(inner_height) / gdk_pixbuf_get_height(frame));
      }
      gdk_cairo_set_source_pixbuf(cr->cobj(), frame, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(cr->cobj()), CAIRO_EXTEND_PAD);
      cr->paint();
      cr->restore();
    }
  }
  if (sunken_edge_) PaintSunkenEdge(cr, width, height);
}

}  // namespace zl::gtk
