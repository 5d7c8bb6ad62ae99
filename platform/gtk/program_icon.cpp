#include "platform/gtk/program_icon.h"

#include <gtk/gtk.h>

#include <string>

namespace zl::gtk {
namespace {

void AddIconFolder(GtkIconTheme* theme, const std::string& folder) {
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_icon_theme_append_search_path(theme, folder.c_str());
  }
}

void SetProgramIcon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  // An install under any prefix keeps its icons in ../share/icons from the
  // program; the usual prefixes are searched anyway. Last, the build's copy.
  if (gchar* program = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* folder = g_path_get_dirname(program);
    AddIconFolder(theme, std::string(folder) + "/../share/icons");
    g_free(folder);
    g_free(program);
  }
  AddIconFolder(theme, ZL_BUILD_ICON_FOLDER);
  // By name from the theme, but only at the sizes title bars, task lists and
  // window switchers draw: the name alone makes GTK load every size the theme
  // has, the scalable one through librsvg.
  GList* icons = nullptr;
  for (const int size : {16, 32, 48, 64}) {
    if (GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, kProgramIconName, size, GTK_ICON_LOOKUP_NO_SVG, nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  if (icons) {
    gtk_window_set_default_icon_list(icons);  // windows already shown take it too
    g_list_free_full(icons, g_object_unref);
  } else {
    gtk_window_set_default_icon_name(kProgramIconName);  // not found as a picture: the name at least
  }
}

}  // namespace

void UseProgramIcon() {
  // Once the first window is up: reading the icon theme took 15 ms and 2.4 MiB
  // of every start-up here, before the window could show. The pictures' and
  // the list's work come first too.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        SetProgramIcon();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace zl::gtk
