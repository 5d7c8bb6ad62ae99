#pragma once
// Shows a saved file in the desktop's file manager.

namespace zl::gtk {

// The freedesktop FileManager1 ShowItems call on the session bus, which selects
// the file; where no file manager answers it, the folder opened with its
// default handler through GIO.
void ShowInFolder(const char* path);

}  // namespace zl::gtk
