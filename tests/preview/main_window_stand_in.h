#pragma once
// The parts of MainWindow that the hover preview works with, for the preview's
// tests and benchmarks: laid out as the application lays them out, with the
// preview's handlers bound.

#include "platform/code_page.h"
#include "platform/toolkit.h"
#include "preview/hover_preview.h"

namespace zl {

inline WindowDesign MainWindowStandIn(Toolkit& kit, HoverState& state) {
  WindowDesign window;
  window.name = "MainWindow";
  window.width = 518;
  window.height = 396;
  ControlDesign list = MakeControl("组合框2", ControlKind::kDropDownList, 8, 8, 312, 27);
  list.items = {Cp936("竹岚软件"), Cp936("第二款"), Cp936("第三款")};
  list.current_item = 0;
  ControlDesign timer = MakeControl("时钟1", ControlKind::kTimer, 0, 0, 0, 0);
  timer.interval_ms = 100;
  ControlDesign box = MakeControl("图片框1", ControlKind::kPictureBox, 8, 37, 408, 304);
  box.sunken_edge = true;
  window.controls = {list, timer, box};
  window.events = {
      {"", Event::kCreated,
       [&kit, &state] {
         state.main_box_handle = kit.HandleOf({"MainWindow", "图片框1"});
       }},
      {"图片框1", Event::kMouseMoved, [&kit, &state] { OnMainPictureMouseMoved(kit, state); }},
      {"时钟1", Event::kTimer, [&kit, &state] { OnMainTimer(kit, state); }},
  };
  return window;
}

}  // namespace zl
