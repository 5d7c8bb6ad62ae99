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

}  // namespace

void UseProgramIcon() {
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
  gtk_window_set_default_icon_name(kProgramIconName);
}

}  // namespace zl::gtk
