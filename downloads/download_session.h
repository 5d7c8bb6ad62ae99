#pragma once
// One download of the hidden browser: the "另存为" dialog, then the download
// window through to an honest outcome. The data arrives in a folder of the
// download's own beside the chosen name and takes that name only once judged
// whole and flushed, so a failure, a cancel or a crash never costs the file it
// held. What the session does when is decided by download_rules.h; this wires
// WebKit's signals to those rules.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zl::gtk {

// Takes the download over from the moment WebKit reports it. `retry` is what
// the window's "重试" does.
void BeginDownloadSession(WebKitDownload* download, std::function<void()> retry);

// Downloads not over yet, a save dialog still open included.
int DownloadsInProgress();
// Runs `changed` whenever a download leaves those in progress.
void WhenDownloadsInProgressChange(std::function<void()> changed);

// Cancels every download not over and removes its partial data. Returns once
// WebKit has let go of them, or after a short bound.
void CancelAllDownloads();

}  // namespace zl::gtk
