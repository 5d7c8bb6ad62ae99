#pragma once
// Every window of the program, dialogs included, carries its icon by name from
// the icon theme: the installed hicolor icon, or the one the build bundles when
// the program runs from the build.

namespace zl::gtk {

inline constexpr char kProgramIconName[] = "zhulan-preview";

// Sets the default icon name of all windows; call once GTK is initialised.
void UseProgramIcon();

}  // namespace zl::gtk
