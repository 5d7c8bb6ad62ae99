#pragma once
// A download's Content-Disposition as the server sent it, byte for byte.
// libsoup hands header values on as UTF-8 and replaces every byte that is not,
// so a name sent in code page 936 (as many Chinese servers send it) reaches
// WebKit as U+FFFD; only asking the server again gives its bytes.

#include <functional>
#include <string>

namespace zl::gtk {

// One HEAD request to `uri` on a thread of its own, bounded to a few seconds.
// `done` runs on the main context with the header's bytes, empty when the
// server sent none or did not answer.
void FetchRawDisposition(const std::string& uri, const std::string& user_agent,
                         std::function<void(std::string bytes)> done);

}  // namespace zl::gtk
