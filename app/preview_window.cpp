/*
 * Builds the design of the hover window and binds its events to the toolkit and the shared hover
 * state. The created event records the picture box's handle in that state, and closing or
 * destroying the window clears the remembered picture. Key, wheel and several mouse events go to
 * HidePreview, which is given the same state.
 */
#include "app/preview_window.h"

#include "app/window_controls.h"
#include "platform/text/code_page.h"

namespace zl {

using namespace preview_window;

WindowDesign PreviewWindowDesign(Toolkit& toolkit, HoverState& state) {
  WindowDesign window;
  window.name = kWindow;
  window.width = 670;
  window.height = 491;
  window.framed = false;
  window.in_taskbar = false;
  window.esc_closes = true;
  // Placed by the rule at the pointer: a window manager or compositor must not
  // place or focus it by its own rules.
  window.popup = true;

  // In the design the label spans x 504 to 664 and y 0 to 24, so it overlaps the top of the
  // picture box, which starts at y 16 and ends at x 632.
  ControlDesign close_label = MakeControl(kCloseLabel, ControlKind::kTransparentLabel, 504, 0, 160, 24);
  close_label.text = Cp936("点此可关闭");

  ControlDesign picture = MakeControl(kPictureBox, ControlKind::kPictureBox, 16, 16, 616, 456);
  picture.fit = PictureFit::kNaturalTopLeft;

  ControlDesign notice = MakeControl(kNoticeLabel, ControlKind::kTransparentLabel, 152, 56, 160, 40);
  notice.parent = kPictureBox;
  notice.text = Cp936("此窗口仅为预览动图");
  notice.font = {.pixel_height = 16, .bold = true};
  notice.color = {.red = 255, .green = 0, .blue = 0};

  window.controls = {close_label, picture, notice};

  Toolkit* kit = &toolkit;
  HoverState* hover = &state;
  // Captures pointers and its own copy of the control references, no locals by reference, so the
  // five events bound to it can fire after this function has returned.
  const auto hide = [kit, hover, controls = ControlsForHover()] { HidePreview(*kit, controls, *hover); };
  window.events = {
      {"", Event::kCreated,
       [kit, hover] {
         hover->preview_box_handle = kit->HandleOf(Control(kPictureBox));
         kit->SetAccessibleName(WindowRef(kWindow), Cp936("动图预览"));
       }},
      // Forgetting the picture makes the next load measure and fill the window again.
      {"", Event::kCanBeClosed, [hover] { hover->preview_picture.clear(); }},
      {"", Event::kWillBeDestroyed, [hover] { hover->preview_picture.clear(); }},
      {"", Event::kKeyPressed, hide},
      {kCloseLabel, Event::kLeftButtonPressed, [] {}},
      {kCloseLabel, Event::kLeftButtonReleased, hide},
      {kPictureBox, Event::kDoubleClicked, hide},
      {kPictureBox, Event::kWheelTurned, hide},
      {kPictureBox, Event::kRightButtonReleased, hide},
      {kPictureBox, Event::kLeftButtonReleased,
       [kit] { kit->SetText(Control(kNoticeLabel), Property::kCaption, Cp936("此窗口仅为预览动图...")); }},
  };
  return window;
}

}  // namespace zl
