// zhulan-preview: a software maker's products from its catalogue, each with a
// preview picture, and a button that downloads the chosen one.

#include <cstdlib>
#include <memory>

#include "app/catalogue_address.h"
#include "app/loaders.h"
#include "app/process_state.h"
#include "app/startup.h"
#include "app/window_controls.h"
#include "catalogue/catalogue_retry.h"
#include "catalogue/loaders.h"
#include "platform/network/network_monitor.h"
#include "platform/gtk/gtk_toolkit.h"
#include "web/desktop_proxy.h"

int main() {
  // Before the first worker thread: GIO's defaults, made from two threads at
  // once, can deadlock, and GTK's style sheets can be refused.
  zl::PrepareDesktopProxyLookups();
  zl::PrepareToolkitStart();

  // The catalogue is asked for while the toolkit starts: the request needs no
  // window, and on a far server its round trips are most of the wait. Its
  // connection is begun first, then libcurl is opened on that thread, so the
  // window waits for neither.
  static zl::EarlyCatalogueFetch* const early_catalogue = new zl::EarlyCatalogueFetch(zl::CatalogueAddress());

  // Initialises the toolkit; the calling thread becomes the user-interface
  // thread. Like the state below it is never freed, as workers may outlive main.
  static zl::Toolkit* const toolkit = zl::CreateGtkToolkit().release();
  // No display: the toolkit has said so. Ends at once, as ExitProgram does: the
  // catalogue request may still be using what exit handlers would free.
  if (toolkit == nullptr) std::_Exit(1);

  // Never freed: the exit ends the process at once while workers may still be
  // using it. Held by statics so that leak checkers see them as reachable.
  static zl::ProcessState* const state = new zl::ProcessState;

  // What the network workers share, for as long as the state.
  static zl::LoaderContext* const context =
      new zl::LoaderContext(*toolkit, state->catalogue, zl::ControlsForLoaders(), zl::CatalogueAddress());
  context->early_fetch = early_catalogue;
  const zl::Loaders loaders{
      [](zl::Toolkit&, zl::Catalogue&) {
        // GIO's network monitor is opened only once a first attempt has failed.
        const std::unique_ptr<zl::RetryWait> wait = zl::NetworkRetryWait(zl::OpenGioNetworkMonitor);
        zl::KeepLoadingCatalogue(*context, *wait);
      },
      [](zl::Toolkit&, zl::Catalogue&, int index) { zl::LoadPreview(*context, index); },
  };

  return zl::RunProgram(*toolkit, *state, loaders);
}
