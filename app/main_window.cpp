#include "app/main_window.h"

#include <memory>

#include "app/window_controls.h"
#include "platform/text/code_page.h"
#include "platform/text/web_address.h"
#include "preview/hover_preview.h"

namespace zl {
namespace {

using namespace main_window;

}  // namespace

WindowDesign MainWindowDesign(Toolkit& toolkit, ProcessState& state, Loaders loaders) {
  WindowDesign design;
  design.name = kWindow;
  design.caption = Cp936("竹岚软件");  // the created event replaces it
  design.width = 518;
  design.height = 396;
  design.framed = true;
  design.resizable = false;
  design.minimize_button = true;
  design.maximize_button = false;
  design.in_taskbar = true;
  design.esc_closes = true;

  ControlDesign shape = MakeControl(kShapeBox, ControlKind::kShapeBox, 420, 8, 88, 344);

  ControlDesign browser = MakeControl(kBrowser, ControlKind::kWebBrowser, 136, 160, 200, 128);
  browser.visible = false;  // downloads happen out of sight

  ControlDesign button = MakeControl(kDownloadButton, ControlKind::kButton, 325, 7, 88, 28);
  button.text = Cp936("打开下载");
  button.disabled = true;
  button.font = {.pixel_height = 16, .bold = true};

  ControlDesign list = MakeControl(kProductList, ControlKind::kDropDownList, 8, 8, 312, 27);
  // Shown until the catalogue arrives, and for good when it never does.
  list.items = {Cp936("竹岚截图助手 2.0")};
  list.current_item = 0;
  list.font = {.pixel_height = 19, .bold = false};

  ControlDesign progress = MakeControl(kProgressBar, ControlKind::kProgressBar, 8, 341, 408, 8);

  ControlDesign timer = MakeControl(kTimer, ControlKind::kTimer, 0, 0, 0, 0);
  timer.interval_ms = 100;

  ControlDesign picture = MakeControl(kPictureBox, ControlKind::kPictureBox, 8, 37, 408, 304);
  picture.sunken_edge = true;
  picture.fit = PictureFit::kStretch;

  design.controls = {shape, browser, button, list, progress, timer, picture};

  Toolkit* tk = &toolkit;
  ProcessState* st = &state;
  auto shared_loaders = std::make_shared<const Loaders>(std::move(loaders));
  const HoverControls hover = ControlsForHover();
  design.events = {
      {"", Event::kCreated, [tk, st, shared_loaders] { OnMainWindowCreated(*tk, *st, *shared_loaders); }},
      {"", Event::kCanBeClosed, [tk] { OnMainWindowCanBeClosed(*tk); }},
      {"", Event::kMouseMoved, [] { /* the window itself ignores the pointer */ }},
      {kProductList, Event::kListItemSelected,
       [tk, st, shared_loaders] { OnProductChosen(*tk, *st, *shared_loaders); }},
      {kProductList, Event::kListClosed, [tk] { OnProductListClosed(*tk); }},
      {kDownloadButton, Event::kClicked, [tk, st] { OnDownloadClicked(*tk, *st); }},
      {kPictureBox, Event::kMouseMoved, [tk, st, hover] { OnMainPictureMouseMoved(*tk, hover, st->hover); }},
      {kTimer, Event::kTimer, [tk, st, hover] { OnMainTimer(*tk, hover, st->hover); }},
  };
  return design;
}

void OnMainWindowCreated(Toolkit& toolkit, ProcessState& state, const Loaders& loaders) {
  const ControlRef window = WindowRef(kWindow);
  const ControlRef picture = main_window::Control(kPictureBox);
  toolkit.SetText(window, Property::kCaption, Cp936("竹岚软件预览与下载工具"));
  state.hover.main_box_handle = toolkit.HandleOf(picture);
  // What a screen reader calls the controls; the picture box is named by the
  // product it shows, each time the choice changes.
  toolkit.SetAccessibleName(main_window::Control(kProductList), Cp936("软件列表"));
  toolkit.SetAccessibleName(main_window::Control(kDownloadButton), Cp936("打开下载"));
  toolkit.SetAccessibleName(picture, Cp936("软件预览图"));

  // A margin of the picture box's left on both sides and 8 pixels below it,
  // where the progress bar lies; the right-hand column of the design is cut off.
  const FrameMetrics frame = toolkit.GetFrameMetrics();
  const int height = frame.caption_height + toolkit.GetInt(picture, Property::kTop) + frame.frame_height * 2 +
                     toolkit.GetInt(picture, Property::kHeight) + 8;
  toolkit.SetInt(window, Property::kHeight, height);
  const int width =
      toolkit.GetInt(picture, Property::kWidth) + frame.frame_width * 2 + toolkit.GetInt(picture, Property::kLeft) * 2;
  toolkit.SetInt(window, Property::kWidth, width);
  // That column is meant to be out of sight, yet with the design values the
  // shape box's first 4 pixels fall inside the client area: a stray black line
  // beside the picture. It stays in the design, at its place, unseen.
  toolkit.SetFlag(main_window::Control(kShapeBox), Property::kVisible, false);

  if (loaders.load_catalogue) {
    Catalogue& catalogue = state.catalogue;
    toolkit.StartThread([&toolkit, &catalogue, load = loaders.load_catalogue] { load(toolkit, catalogue); });
  }
}

void OnMainWindowCanBeClosed(Toolkit& toolkit) { toolkit.ExitProgram(0); }

void OnProductChosen(Toolkit& toolkit, ProcessState& state, const Loaders& loaders) {
  const int index = toolkit.GetInt(main_window::Control(kProductList), Property::kCurrentItem);
  if (!loaders.load_preview) return;
  Catalogue& catalogue = state.catalogue;
  toolkit.StartThread([&toolkit, &catalogue, load = loaders.load_preview, index] { load(toolkit, catalogue, index); });
}

void OnProductListClosed(Toolkit& toolkit) {
  const int index = toolkit.GetInt(main_window::Control(kProductList), Property::kCurrentItem);
  // The first item is never downloadable from the list; -1 and the rest are.
  toolkit.SetFlag(main_window::Control(kDownloadButton), Property::kDisabled, index == 0);
}

void OnDownloadClicked(Toolkit& toolkit, ProcessState& state) {
  const int index = toolkit.GetInt(main_window::Control(kProductList), Property::kCurrentItem);
  // One locked look-up: the loader may be refilling the catalogue meanwhile, and
  // the list may show items the catalogue does not hold.
  const std::shared_ptr<const CatalogueEntry> entry = state.catalogue.At(index);
  // Download addresses come from the remote catalogue: only web addresses go on,
  // never a local file or a script.
  if (entry == nullptr || !IsWebAddress(entry->url)) return;
  toolkit.BrowserNavigate(main_window::Control(kBrowser), entry->url);
}

}  // namespace zl
