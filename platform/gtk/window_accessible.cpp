/*
 * Gives a GTK window a flat accessible tree made of the widgets that ProgramWindow lists. A
 * subclass of GTK's window accessible overrides the child count and the child lookup. Both reach
 * the ProgramWindow through a pointer stored on the GtkWindow under kWindowKey and read its
 * current list at each call. The constructor installs the accessible type and that pointer;
 * SetAccessibleControls then fills the list and links each control up to the window.
 */
#include "platform/gtk/window_accessible.h"

#include <gtk/gtk-a11y.h>

namespace zl::gtk {
namespace {

constexpr char kWindowKey[] = "zl-program-window";

struct FlatAccessible {
  GtkWindowAccessible parent;
};
struct FlatAccessibleClass {
  GtkWindowAccessibleClass parent_class;
};

const std::vector<Gtk::Widget*>* ControlsOf(AtkObject* accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  // The widget is null once it is destroyed while a client still holds the accessible. That case
  // and a missing key both end in null, which the callers read as no children.
  auto* window = widget ? static_cast<ProgramWindow*>(g_object_get_data(G_OBJECT(widget), kWindowKey)) : nullptr;
  return window ? &window->AccessibleControls() : nullptr;
}

gint ChildCount(AtkObject* accessible) {
  const auto* controls = ControlsOf(accessible);
  return controls ? static_cast<gint>(controls->size()) : 0;
}

AtkObject* RefChild(AtkObject* accessible, gint index) {
  const auto* controls = ControlsOf(accessible);
  if (!controls || index < 0 || index >= static_cast<gint>(controls->size())) return nullptr;
  AtkObject* child = gtk_widget_get_accessible((*controls)[static_cast<std::size_t>(index)]->gobj());
  // Its parent is the window, not the client area it lies in, so that the tree
  // reads the same both ways.
  if (atk_object_get_parent(child) != accessible) atk_object_set_parent(child, accessible);
  // The caller of ref_child owns the reference it gets, while gtk_widget_get_accessible only lends
  // one, so one is added here.
  return ATK_OBJECT(g_object_ref(child));
}

void InitClass(gpointer klass, gpointer) {
  auto* object = ATK_OBJECT_CLASS(klass);
  object->get_n_children = ChildCount;
  object->ref_child = RefChild;
}

GType FlatAccessibleType() {
  // The static runs the registration once; GObject refuses a second type of the same name.
  static const GType type = [] {
    const GTypeInfo info = {sizeof(FlatAccessibleClass), nullptr, nullptr, InitClass, nullptr, nullptr,
                            sizeof(FlatAccessible),      0,       nullptr, nullptr};
    return g_type_register_static(GTK_TYPE_WINDOW_ACCESSIBLE, "ZlProgramWindowAccessible", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

}  // namespace

ProgramWindow::ProgramWindow(Gtk::WindowType type) : Glib::ObjectBase("ZlProgramWindow"), Gtk::Window(type) {
  // Before anything asks for the accessible, which GTK makes once.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), FlatAccessibleType());
  g_object_set_data(G_OBJECT(gobj()), kWindowKey, this);
}

void ProgramWindow::SetAccessibleControls(std::vector<Gtk::Widget*> controls) {
  controls_ = std::move(controls);
  for (Gtk::Widget* control : controls_) {
    atk_object_set_parent(gtk_widget_get_accessible(control->gobj()), gtk_widget_get_accessible(GTK_WIDGET(gobj())));
  }
}

}  // namespace zl::gtk
