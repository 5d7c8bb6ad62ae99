// zhulan-preview: a software maker's products from its catalogue, each with a
// preview picture, and a button that downloads the chosen one.

#include <memory>

#include "app/loaders.h"
#include "app/process_state.h"
#include "app/startup.h"
#include "platform/gtk/gtk_toolkit.h"
#include "web/http_request.h"

int main() {
  // Initialises the toolkit; the calling thread becomes the user-interface thread.
  std::unique_ptr<zl::Toolkit> toolkit = zl::CreateGtkToolkit();
  if (!toolkit) return 1;  // no display: the toolkit has said so
  // Before any worker can make a request.
  zl::InitHttp();

  // Never freed: the exit ends the process at once while workers may still be
  // using it. Held by a static so that leak checkers see it as reachable.
  static zl::ProcessState* const state = new zl::ProcessState;

  // The network loaders are supplied by the catalogue subsystem; without them
  // the window starts with its design-time item and no worker is started.
  const zl::Loaders loaders;

  return zl::RunProgram(*toolkit, *state, loaders);
}
