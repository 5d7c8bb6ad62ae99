#pragma once
// HEAD requests of our own, for what WebKit does not tell, through the
// program's request object (web/). Each runs on a thread of its own, bounded
// to a few seconds, and answers on the main context.

#include <functional>
#include <string>

namespace zl::gtk {

// A download's Content-Disposition as the server sent it, byte for byte.
// libsoup hands header values on as UTF-8 and replaces every byte that is not,
// so a name sent in code page 936 (as many Chinese servers send it) reaches
// WebKit as U+FFFD; only asking the server again gives its bytes. `done` gets
// them, empty when the server sent none or did not answer.
void FetchRawDisposition(const std::string& uri, const std::string& user_agent,
                         std::function<void(std::string bytes)> done);

// Where the redirects from `uri` leave the web (file:, ftp: ...), following
// those within http and https. WebKit fails such a redirect, or ends the web
// process for it, without naming the address. `done` gets the address off
// the web, empty when the redirects stay on it or the server did not answer.
void FindRedirectOffTheWeb(const std::string& uri, const std::string& user_agent,
                           std::function<void(std::string target)> done);

// Stops the requests still running and waits for their threads, when the
// program ends; their answers are not given and later requests do not start.
void EndHeadRequests();

}  // namespace zl::gtk
