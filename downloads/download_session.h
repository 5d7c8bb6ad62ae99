#pragma once
// One download of the hidden browser: the "另存为" dialog, then the download
// window through to an honest outcome. The data arrives under a partial name
// beside the chosen one and takes the chosen name only once judged whole, so a
// failure, a cancel or a crash never costs the file that name held.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zl::gtk {

// Takes the download over from the moment WebKit reports it. `retry` is what
// the window's "重试" does.
void BeginDownloadSession(WebKitDownload* download, std::function<void()> retry);

// Downloads not over yet, a save dialog still open included.
int DownloadsInProgress();

// Cancels every download not over and removes its partial data. Returns once
// WebKit has let go of them, or after a short bound.
void CancelAllDownloads();

}  // namespace zl::gtk
