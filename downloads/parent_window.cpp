/*
 * Keeps one pointer to the main window and ties dialogs to it. The pointer is registered as a
 * GObject weak pointer, which GObject nulls when the window goes, so the old registration is
 * dropped before the variable takes another window.
 */
#include "downloads/parent_window.h"

namespace zl::gtk {
namespace {

GtkWindow* parent_window = nullptr;

}  // namespace

void SetParentWindow(GtkWindow* parent) {
  if (parent_window) g_object_remove_weak_pointer(G_OBJECT(parent_window), reinterpret_cast<gpointer*>(&parent_window));
  parent_window = parent;
  if (parent_window) g_object_add_weak_pointer(G_OBJECT(parent_window), reinterpret_cast<gpointer*>(&parent_window));
}

GtkWindow* ParentWindow() { return parent_window; }

void BelongToParent(GtkWindow* window) {
  if (!parent_window || window == parent_window) return;
  gtk_window_set_transient_for(window, parent_window);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
}

}  // namespace zl::gtk
