#pragma once
// A picture box: shows a decoded picture, stretched or at natural size from the
// top left, and plays animations.

#include "platform/gobject_ptr.h"
#include "platform/picture/picture_decode.h"
#include "platform/gtk/surface.h"
#include "platform/toolkit.h"

namespace zl::gtk {

// A decoded picture with its first frame already in the form paints take.
struct ShowablePicture {
  PictureAnimation animation;
  Cairo::RefPtr<Cairo::Surface> first_frame;  // null with no animation
};

// Runs on any thread, so that the UI thread only hands the frame to the display.
ShowablePicture MakeShowable(PictureAnimation animation);

class PictureBox : public Surface {
 public:
  PictureBox(int width, int height, PictureFit fit, bool sunken_edge);
  ~PictureBox() override;

  // No animation shows nothing.
  void SetPicture(ShowablePicture picture);
  // The natural size of the picture shown; 0 x 0 for none.
  Size ShownSize() const { return SizeOf(picture_); }

 private:
  void Paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  GdkPixbuf* CurrentFrame() const;
  // `converted`: the current frame as a cairo image, when the caller has it.
  void PrepareFrame(const Cairo::RefPtr<Cairo::Surface>& converted = {});
  void PaintNow();
  void ScheduleFrame();
  void StopAnimation();

  PictureFit fit_;
  bool sunken_edge_;
  PictureAnimation picture_;
  GObjectPtr<GdkPixbufAnimationIter> frames_;
  sigc::connection frame_timer_;
  // The current frame, ready to paint (see PrepareFrame); null until made.
  Cairo::RefPtr<Cairo::Surface> frame_surface_;
};

}  // namespace zl::gtk
