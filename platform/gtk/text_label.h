#pragma once
// A transparent label: draws only its text, on one line, left-aligned and
// vertically centred, over whatever lies beneath. It still has a window of its
// own, so the pointer test sees it.

#include <string>

#include "platform/gtk/surface.h"
#include "platform/toolkit.h"

namespace zl::gtk {

class TextLabel : public Surface {
 public:
  TextLabel(int width, int height, FontDesign font, ColorDesign color);
  void SetText(std::string utf8);

 private:
  void Paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

  FontDesign font_;
  ColorDesign color_;
  std::string text_;
};

}  // namespace zl::gtk
