#include "platform/gtk/text_label.h"

namespace zl::gtk {

TextLabel::TextLabel(int width, int height, FontDesign font, ColorDesign color)
    : Surface(width, height), font_(font), color_(color) {
  SetPainter([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { Paint(cr, w, h); });
  // Drawn, not a GtkLabel: a screen reader learns the text from the label's
  // accessible, named after it.
  atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(gobj())), ATK_ROLE_LABEL);
}

void TextLabel::SetText(std::string utf8) {
  text_ = std::move(utf8);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(gobj())), text_.c_str());
  queue_draw();
}

void TextLabel::Paint(const Cairo::RefPtr<Cairo::Context>& cr, int, int height) {
  if (text_.empty()) return;
  Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text_);
  layout->set_single_paragraph_mode(true);
  Pango::FontDescription description = get_style_context()->get_font();
  if (font_.pixel_height > 0) description.set_absolute_size(font_.pixel_height * PANGO_SCALE);
  if (font_.bold) description.set_weight(Pango::WEIGHT_BOLD);
  layout->set_font_description(description);
  int text_width = 0, text_height = 0;
  layout->get_pixel_size(text_width, text_height);
  cr->set_source_rgb(color_.red / 255.0, color_.green / 255.0, color_.blue / 255.0);
  cr->move_to(0, (height - text_height) / 2);
  layout->show_in_cairo_context(cr);
}

}  // namespace zl::gtk
