#pragma once
// A picture box: shows a decoded picture, stretched or at natural size from the
// top left, and plays animations.

#include "platform/gtk/picture.h"
#include "platform/gtk/surface.h"
#include "platform/toolkit.h"

namespace zl::gtk {

class PictureBox : public Surface {
 public:
  PictureBox(int width, int height, PictureFit fit, bool sunken_edge);
  ~PictureBox() override;

  // Null shows nothing.
  void SetPicture(PictureAnimation picture);

 private:
  void Paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  GdkPixbuf* CurrentFrame() const;
  void PrepareFrame();
  void PaintNow();
  void ScheduleFrame();
  void StopAnimation();

  PictureFit fit_;
  bool sunken_edge_;
  PictureAnimation picture_;
  GdkPixbufAnimationIter* frames_ = nullptr;
  sigc::connection frame_timer_;
  // The current frame, ready to paint (see PrepareFrame); null until made.
  Cairo::RefPtr<Cairo::Surface> frame_surface_;
};

}  // namespace zl::gtk
