#pragma once
// One download of the hidden browser: the "另存为" save dialog, then a small
// window with the file name, a progress bar, a cancel button and the outcome,
// which closes itself once the download is over.

#include <webkit2/webkit2.h>

namespace zl::gtk {

// Takes the download over from the moment WebKit reports it.
void BeginDownloadSession(WebKitDownload* download);

}  // namespace zl::gtk
