#pragma once
// Our own small login dialog for HTTP authentication (401, and 407 from a
// proxy): WebKit's own form would be drawn inside the hidden view.

#include <webkit2/webkit2.h>

#include <functional>

namespace zl::gtk {

// Shows the dialog and answers `request` with what the user gives. `refused`
// runs when the user cancels, before the request is cancelled. Gives the
// dialog, which destroys itself once answered.
GtkWidget* AskForLogin(WebKitAuthenticationRequest* request, std::function<void()> refused);

}  // namespace zl::gtk
