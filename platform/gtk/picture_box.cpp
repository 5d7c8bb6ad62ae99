#include "platform/gtk/picture_box.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

namespace zl::gtk {
namespace {

// Larger frames stay on this side and go to the display at each paint, as a
// copy kept there would hold that much of the display server's memory.
constexpr std::int64_t kLargestFrameOnDisplay = 4096 * 4096;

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

// The frame `frames` is at, or the still picture when there are none.
GdkPixbuf* FrameOf(GdkPixbufAnimation* animation, GdkPixbufAnimationIter* frames) {
  return frames ? gdk_pixbuf_animation_iter_get_pixbuf(frames) : gdk_pixbuf_animation_get_static_image(animation);
}

}  // namespace

// With no window given, the conversion touches no display state: it is only
// pixels, and takes long for a large picture (156 ms for 4000 x 3000).
ShowablePicture MakeShowable(PictureAnimation animation) {
  if (!animation) return {};
  const bool animated = !gdk_pixbuf_animation_is_static_image(animation.get());
  const auto frames = GObjectPtr<GdkPixbufAnimationIter>::Adopt(
      animated ? gdk_pixbuf_animation_get_iter(animation.get(), nullptr) : nullptr);
  Cairo::RefPtr<Cairo::Surface> first_frame;
  if (GdkPixbuf* frame = FrameOf(animation.get(), frames.get())) {
    first_frame = Cairo::RefPtr<Cairo::Surface>(
        new Cairo::Surface(gdk_cairo_surface_create_from_pixbuf(frame, 1, nullptr), true));
  }
  return {std::move(animation), std::move(first_frame)};
}

PictureBox::PictureBox(int width, int height, PictureFit fit, bool sunken_edge)
    : Surface(width, height), fit_(fit), sunken_edge_(sunken_edge) {
  SetPainter([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { Paint(cr, w, h); });
}

PictureBox::~PictureBox() { StopAnimation(); }

void PictureBox::StopAnimation() {
  frame_timer_.disconnect();
  frames_.reset();
}

void PictureBox::SetPicture(ShowablePicture picture) {
  StopAnimation();
  picture_ = std::move(picture.animation);
  if (picture_ && !gdk_pixbuf_animation_is_static_image(picture_.get())) {
    frames_ = GObjectPtr<GdkPixbufAnimationIter>::Adopt(gdk_pixbuf_animation_get_iter(picture_.get(), nullptr));
    ScheduleFrame();
  }
  PrepareFrame(std::move(picture.first_frame));
  queue_draw();
  PaintNow();
}

GdkPixbuf* PictureBox::CurrentFrame() const { return picture_ ? FrameOf(picture_.get(), frames_.get()) : nullptr; }

// Paints take the frame as a cairo surface. It is made once per frame rather
// than at every paint, and on the display's side: a paint then only scales it.
// A new picture's is made at once, for the paint that follows, from the first
// frame it came with; an animation's next frame, and a box not on screen, make
// theirs at the paint (a hidden box keeps no second copy of its picture).
void PictureBox::PrepareFrame(const Cairo::RefPtr<Cairo::Surface>& converted) {
  frame_surface_.clear();
  GdkPixbuf* frame = CurrentFrame();
  if (!frame || !get_mapped()) return;  // made at the first paint
  cairo_surface_t* image =
      converted ? cairo_surface_reference(converted->cobj()) : gdk_cairo_surface_create_from_pixbuf(frame, 1, nullptr);
  const int width = gdk_pixbuf_get_width(frame);
  const int height = gdk_pixbuf_get_height(frame);
  if (static_cast<std::int64_t>(width) * height <= kLargestFrameOnDisplay) {
    const cairo_content_t content = gdk_pixbuf_get_has_alpha(frame) ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
    cairo_surface_t* shown = gdk_window_create_similar_surface(get_window()->gobj(), content, width, height);
    cairo_t* copy = cairo_create(shown);
    cairo_set_source_surface(copy, image, 0, 0);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_paint(copy);
    cairo_destroy(copy);
    if (cairo_surface_status(shown) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      image = shown;
    } else {
      cairo_surface_destroy(shown);
    }
  }
  frame_surface_ = Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(image, true));
}

// A new picture is painted at once, as well as at the window's next frame:
// GTK spaces frames 16.7 ms apart, and a picture that came just after the list
// was drawn waited for most of that. That frame still paints the box again,
// with whatever lies over it.
void PictureBox::PaintNow() {
  if (!frame_surface_ || !get_mapped() || !HasDesignSize() || !get_children().empty()) return;
  Gtk::Widget* top = get_toplevel();
  int x = 0;
  int y = 0;
  if (!translate_coordinates(*top, 0, 0, x, y)) return;
  GdkWindow* native = top->get_window()->gobj();
  const cairo_rectangle_int_t area{x, y, get_allocated_width(), get_allocated_height()};
  cairo_region_t* region = cairo_region_create_rectangle(&area);
  GdkDrawingContext* drawing = gdk_window_begin_draw_frame(native, region);
  cairo_t* cr = gdk_drawing_context_get_cairo_context(drawing);
  // What a transparent picture shows through: the window's background.
  gtk_render_background(top->get_style_context()->gobj(), cr, 0, 0, top->get_allocated_width(),
                        top->get_allocated_height());
  cairo_translate(cr, x, y);
  gtk_widget_draw(GTK_WIDGET(gobj()), cr);
  gdk_window_end_draw_frame(native, drawing);
  cairo_region_destroy(region);
}

void PictureBox::ScheduleFrame() {
  int delay = gdk_pixbuf_animation_iter_get_delay_time(frames_.get());
  if (delay < 0) return;  // the last frame stays
  frame_timer_ = Glib::signal_timeout().connect(
      [this] {
        if (gdk_pixbuf_animation_iter_advance(frames_.get(), nullptr)) {
          frame_surface_.clear();  // made at the paint, which may not come
          queue_draw();
        }
        ScheduleFrame();
        return false;
      },
      static_cast<unsigned>(std::max(delay, 20)));
}

void PictureBox::Paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  int inset = sunken_edge_ ? 1 : 0;
  if (picture_ && !frame_surface_) PrepareFrame();
  if (GdkPixbuf* frame = CurrentFrame(); frame && frame_surface_) {
    int inner_width = width - 2 * inset;
    int inner_height = height - 2 * inset;
    if (inner_width > 0 && inner_height > 0) {
      cr->save();
      cr->rectangle(inset, inset, inner_width, inner_height);
      cr->clip();
      cr->translate(inset, inset);
      if (fit_ == PictureFit::kStretch) {
        cr->scale(static_cast<double>(inner_width) / gdk_pixbuf_get_width(frame),
                  static_cast<double>(inner_height) / gdk_pixbuf_get_height(frame));
      }
      cr->set_source(frame_surface_, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(cr->cobj()), CAIRO_EXTEND_PAD);
      cr->paint();
      cr->restore();
    }
  }
  if (sunken_edge_) PaintSunkenEdge(cr, width, height);
}

}  // namespace zl::gtk
