/*
 * Draws one line of text with Pango and describes it to screen readers through an accessible type
 * registered with GLib. SetText is where the two sides meet: it keeps the text in a member for
 * Paint and a second copy as data on the GObject, where the C callbacks of the text interface find
 * it without knowing the C++ class. Offsets and lengths in those callbacks and in the change
 * signals count characters, not bytes.
 */
#include "platform/gtk/text_label.h"

#include <gtk/gtk-a11y.h>

namespace zl::gtk {
namespace {

constexpr char kTextKey[] = "zl-label-text";

// The label's accessible: a label by role, named after its text and giving
// that text through the text interface, as a GtkLabel's does. The label is
// drawn, so GTK's own accessible for it would offer neither.
struct LabelAccessible {
  // GObject requires the parent's struct as the first member, here and in the class struct below.
  GtkContainerAccessible parent;
};
struct LabelAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};

// The widget is null once it has been destroyed while a client still holds the accessible; the
// text then reads as empty. The pointer belongs to the widget and lasts until the next SetText.
const gchar* LabelText(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  const auto* held = widget ? static_cast<const gchar*>(g_object_get_data(G_OBJECT(widget), kTextKey)) : nullptr;
  return held ? held : "";
}

gint CharacterCount(AtkText* text) { return static_cast<gint>(g_utf8_strlen(LabelText(text), -1)); }

// A negative end means the end of the text: for "Grüße", 2 to -1 becomes 2 to 5 and gives "üße".
// Clamping start to end makes a reversed range such as 4 to 2 an empty string. The caller frees
// the result.
gchar* TextBetween(AtkText* text, gint start, gint end) {
  const gint count = CharacterCount(text);
  if (end < 0 || end > count) end = count;
  start = CLAMP(start, 0, end);
  return g_utf8_substring(LabelText(text), start, end);
}

gunichar CharacterAt(AtkText* text, gint offset) {
  if (offset < 0 || offset >= CharacterCount(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(LabelText(text), offset));
}

gint NoCaret(AtkText*) { return -1; }

void InitText(AtkTextIface* iface) {
  iface->get_text = TextBetween;
  iface->get_character_count = CharacterCount;
  iface->get_character_at_offset = CharacterAt;
  iface->get_caret_offset = NoCaret;
}

// The parent is looked up from the instance's own class, so a type derived from this one would
// make this function call itself without end.
void InitObject(AtkObject* accessible, gpointer data) {
  ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(accessible)))->initialize(accessible, data);
  atk_object_set_role(accessible, ATK_ROLE_LABEL);
}

void InitClass(gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->initialize = InitObject; }

// The static runs the registration once, as GLib refuses a second type of the same name.
GType LabelAccessibleType() {
  static const GType type = [] {
    const GTypeInfo info = {sizeof(LabelAccessibleClass), nullptr, nullptr, InitClass, nullptr, nullptr,
                            sizeof(LabelAccessible),      0,       nullptr, nullptr};
    const GType made = g_type_register_static(GTK_TYPE_CONTAINER_ACCESSIBLE, "ZlTextLabelAccessible", &info,
                                              static_cast<GTypeFlags>(0));
    const GInterfaceInfo text = {reinterpret_cast<GInterfaceInitFunc>(
                                     +[](gpointer iface, gpointer) { InitText(static_cast<AtkTextIface*>(iface)); }),
                                 nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_TEXT, &text);
    return made;
  }();
  return type;
}

}  // namespace

// Naming the ObjectBase gives labels a GType of their own. Without it, the accessible type set on
// the class below would also apply to other widgets sharing that class.
TextLabel::TextLabel(int width, int height, FontDesign font, ColorDesign color)
    : Glib::ObjectBase("ZlTextLabel"), Surface(width, height), font_(font), color_(color) {
  SetPainter([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { Paint(cr, w, h); });
  // Before anything asks for the accessible, which GTK makes once.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), LabelAccessibleType());
}

void TextLabel::SetText(std::string utf8) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(gobj()));
  // The old text goes, then the new one comes, as a GtkLabel tells it.
  const auto old_length = static_cast<gint>(g_utf8_strlen(text_.c_str(), -1));
  // Sent while the old text is still stored, so a listener can read what goes. Changing "Ready" to
  // "Done" reports 5 characters deleted at 0, then 4 inserted.
  if (old_length > 0) g_signal_emit_by_name(accessible, "text-changed::delete", 0, old_length);
  text_ = std::move(utf8);
  g_object_set_data_full(G_OBJECT(gobj()), kTextKey, g_strdup(text_.c_str()), g_free);
  atk_object_set_name(accessible, text_.c_str());
  g_signal_emit_by_name(accessible, "text-changed::insert", 0, static_cast<gint>(g_utf8_strlen(text_.c_str(), -1)));
  queue_draw();
}

void TextLabel::Paint(const Cairo::RefPtr<Cairo::Context>& cr, int, int height) {
  if (text_.empty()) return;
  Glib::RefPtr<Pango::Layout> layout = create_pango_layout(text_);
  layout->set_single_paragraph_mode(true);
  Pango::FontDescription description = get_style_context()->get_font();
  // Pango counts 1024 units to a pixel; a height of 0 keeps the size from the style.
  if (font_.pixel_height > 0) description.set_absolute_size(font_.pixel_height * PANGO_SCALE);
  if (font_.bold) description.set_weight(Pango::WEIGHT_BOLD);
  layout->set_font_description(description);
  int text_width = 0, text_height = 0;
  layout->get_pixel_size(text_width, text_height);
  cr->set_source_rgb(color_.red / 255.0, color_.green / 255.0, color_.blue / 255.0);
  // Text taller than the label gets a negative top and loses some at both edges.
  cr->move_to(0, (height - text_height) / 2);
  layout->show_in_cairo_context(cr);
}

}  // namespace zl::gtk
