#pragma once
// Every window of the program, dialogs included, carries its icon: the hicolor
// icon installed beside the program or under the usual prefixes, or the one the
// build bundles when the program runs from the build.

namespace zl::gtk {

inline constexpr char kProgramIconName[] = "zhulan-preview";

// Sets the default icon of all windows; call once GTK is initialised.
void UseProgramIcon();

}  // namespace zl::gtk
