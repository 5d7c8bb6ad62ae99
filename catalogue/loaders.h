#pragma once
// The two network workers: the catalogue loader, run once at start-up, and the
// preview loader, run once for every choice in the product list.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_retry.h"
#include "catalogue/early_fetch.h"
#include "catalogue/picture_limits.h"
#include "platform/toolkit.h"
#include "web/body_budget.h"

namespace zl {

// The controls the loaders fill. The application names them; the loaders only
// know what each one is for.
struct LoaderControls {
  ControlRef product_list;
  ControlRef download_button;
  ControlRef picture_box;          // the main window's
  ControlRef preview_picture_box;  // the hover window's, filled too while it is loaded
};

// What the workers share for the life of the process: the catalogue worker, a
// preview worker for every choice and the picture workers they start. Each
// member says who may write it: written only while no worker runs, safe to
// share by its own lock, or guarded by a lock here.
struct LoaderContext {
  LoaderContext(Toolkit& toolkit_in, Catalogue& catalogue_in, LoaderControls controls_in, Text address)
      : toolkit(toolkit_in),
        catalogue(catalogue_in),
        controls(std::move(controls_in)),
        catalogue_address(std::move(address)) {}

  // Safe from any thread: each takes its own lock.
  Toolkit& toolkit;
  Catalogue& catalogue;
  const LoaderControls controls;
  const Text catalogue_address;
  // Numbers the preview requests; only the latest one may change the picture boxes.
  std::atomic<std::uint64_t> latest_preview{0};
  // How long a chosen entry's picture may take before the box is cleared, so
  // that the previous entry's picture does not stand under the new title.
  // Written only while no worker runs (before the first starts); read by them.
  std::chrono::milliseconds stale_picture_after{300};
  // How often a picture still arriving shows what has come: five times a
  // second draws it as it comes without much work for the window (each
  // showing decodes only the bytes new since the one before).
  // Written only while no worker runs (before the first starts); read by them.
  std::chrono::milliseconds partial_picture_every{200};
  // Whether the window shows the catalogue's failure notice. The catalogue
  // worker shows it and takes it back; whatever is shown beside it, from any
  // worker, reads it under the lock, which ShowCatalogueFailure holds over its
  // toolkit calls too, so that the flag and the window never disagree. Never
  // taken on the user-interface thread: a worker holding it may be waiting there.
  std::mutex failure_notice_mutex;
  bool catalogue_failure_shown = false;  // guarded by failure_notice_mutex
  // The catalogue request made at exec, whose answer the catalogue loader's
  // first attempt takes; null for none. Set before the loader starts.
  EarlyCatalogueFetch* early_fetch = nullptr;
  // The catalogue worker's own: what a cut attempt brought, for the next to continue.
  ResumedBody catalogue_rest;
  // What the picture downloads in flight may hold together, however many and fast.
  const std::shared_ptr<BodyBudget> picture_budget = std::make_shared<BodyBudget>(kPictureBodyBudget);
};

// Fetches, decodes and parses the catalogue, fills the product list and the
// catalogue in step, selects the first item and starts its preview loader. The
// first item's picture is fetched while the list is filled. When the catalogue
// cannot be listed, one line on standard error names the address and why.
void LoadCatalogue(LoaderContext& context);

// One attempt of LoadCatalogue, which tells no one: nothing when the catalogue
// was listed, else why not.
std::optional<CatalogueFailure> TryLoadingCatalogue(LoaderContext& context);

// Says why there is no product list: `in_list` as the list's one item (in
// place of the design's), so that it shows in the window, and `notice` in the
// list's tooltip and the picture box's accessible description. An empty notice
// takes back the tooltip and the description; the list is the next
// catalogue's to fill.
void ShowCatalogueFailure(LoaderContext& context, const Text& notice, const Text& in_list = {});

// Whether the failure notice stands, read under its lock; call it from a worker.
bool CatalogueFailureShown(LoaderContext& context);

// The catalogue text of a downloaded body: UTF-8, a leading byte-order mark
// dropped, converted to code page 936; a body that is not UTF-8 and reads as
// "???????" is taken as code page 936 as it is (up to a zero byte).
Text DecodeCatalogue(const Bytes& body);

// The part of LoadCatalogue after the download: parses the decoded catalogue text
// and, when it parses, rebuilds the list and the catalogue and starts the first
// preview, and gives true. A text that does not parse changes nothing.
bool ListCatalogue(LoaderContext& context, Text text);

// Downloads and shows the picture of the entry at `index` (-1: no selection) and
// sets the download button for it. `index` is the list's choice as its caller
// saw it; a choice made since then is the one shown.
void LoadPreview(LoaderContext& context, int index);

}  // namespace zl
