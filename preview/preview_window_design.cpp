/*
 * Describes the hover window as data: its fixed starting size, its three controls and the handlers
 * bound to its events. The handlers share the hover state with the rest of the preview: creation
 * stores the picture box's handle there, and closing or destruction clears the remembered picture.
 */
#include "platform/code_page.h"
#include "preview/hover_preview.h"
#include "preview/preview_window_names.h"

namespace zl {

using namespace preview_names;

WindowDesign PreviewWindowDesign(Toolkit& toolkit, HoverState& state) {
  WindowDesign window;
  window.name = kPreviewWindow;
  window.width = 670;
  window.height = 491;
  window.framed = false;
  window.in_taskbar = false;
  window.esc_closes = true;

  ControlDesign close_label = MakeControl(kCloseLabel, ControlKind::kTransparentLabel, 504, 0, 160, 24);
  close_label.text = Cp936("点此可关闭");

  ControlDesign picture = MakeControl(kPreviewPicture, ControlKind::kPictureBox, 16, 16, 616, 456);
  picture.fit = PictureFit::kNaturalTopLeft;

  ControlDesign notice = MakeControl(kNoticeLabel, ControlKind::kTransparentLabel, 152, 56, 160, 40);
  notice.parent = kPreviewPicture;
  notice.text = Cp936("此窗口仅为预览动图");
  notice.font = {.pixel_height = 16, .bold = true};
  notice.color = {.red = 255, .green = 0, .blue = 0};

  window.controls = {close_label, picture, notice};

  // The handlers are stored in the returned design and run after this function has ended, so they
  // capture these pointers by value. The toolkit and the state must outlive the window.
  Toolkit* kit = &toolkit;
  HoverState* hover = &state;
  const auto hide = [kit, hover] { HidePreview(*kit, *hover); };
  window.events = {
      {"", Event::kCreated,
       [kit, hover] {
         hover->preview_box_handle = kit->HandleOf({kPreviewWindow, kPreviewPicture});
       }},
      // Forgetting the picture makes the next load measure and fill the window again.
      {"", Event::kCanBeClosed, [hover] { hover->preview_picture.clear(); }},
      {"", Event::kWillBeDestroyed, [hover] { hover->preview_picture.clear(); }},
      {"", Event::kKeyPressed, hide},
      {kCloseLabel, Event::kLeftButtonPressed, [] {}},
      {kCloseLabel, Event::kLeftButtonReleased, hide},
      {kPreviewPicture, Event::kDoubleClicked, hide},
      {kPreviewPicture, Event::kWheelTurned, hide},
      {kPreviewPicture, Event::kRightButtonReleased, hide},
      {kPreviewPicture, Event::kLeftButtonReleased,
       [kit] {
         // A left click on the picture only rewrites the notice, adding three dots; the other
         // mouse events bound to the picture use the hide handler.
         kit->SetText({kPreviewWindow, kNoticeLabel}, Property::kCaption, Cp936("此窗口仅为预览动图..."));
       }},
  };
  return window;
}

}  // namespace zl
