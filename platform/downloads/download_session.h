#pragma once
// One download of the hidden browser: the "另存为" dialog, then the download
// window through to an honest outcome. A failure leaves no partial file.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace zl::gtk {

// Takes the download over from the moment WebKit reports it. `retry` is what
// the window's "重试" does.
void BeginDownloadSession(WebKitDownload* download, std::function<void()> retry);

}  // namespace zl::gtk
