#include "platform/gtk/program_icon.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace zl::gtk {
namespace {

// The program's icon at `size` from the hicolor theme of the first folder that
// has it: beside an install, the usual prefixes, then the build's copy.
GdkPixbuf* LoadIcon(const std::vector<std::string>& folders, int size) {
  const std::string name = std::to_string(size) + "x" + std::to_string(size) + "/apps/" + kProgramIconName + ".png";
  for (const std::string& folder : folders) {
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file((folder + "/hicolor/" + name).c_str(), nullptr)) return icon;
  }
  return nullptr;
}

}  // namespace

void UseProgramIcon() {
  std::vector<std::string> folders;
  if (gchar* program = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* folder = g_path_get_dirname(program);
    folders.push_back(std::string(folder) + "/../share/icons");
    g_free(folder);
    g_free(program);
  }
  for (const char* prefix : {"/usr/local/share/icons", "/usr/share/icons"}) folders.emplace_back(prefix);
  folders.emplace_back(ZL_BUILD_ICON_FOLDER);
  // The hicolor files themselves, at the sizes title bars, task lists and
  // window switchers draw. Asked by name, GTK reads the whole icon theme and
  // loads every size it has, the scalable one through librsvg: 15 ms and
  // 2.4 MiB of every start-up here, before the first window could show.
  GList* icons = nullptr;
  for (const int size : {16, 32, 48, 64}) {
    if (GdkPixbuf* icon = LoadIcon(folders, size)) icons = g_list_append(icons, icon);
  }
  if (icons) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  } else {
    gtk_window_set_default_icon_name(kProgramIconName);  // no file found: the theme may know the name
  }
}

}  // namespace zl::gtk
