#pragma once
// Decoding picture file bytes as the picture boxes show them, with gdk-pixbuf.
// Both toolkits decode through this, so that what a box shows, and the size it
// shows it at, follow one set of rules. Runs on any thread.

#include <memory>

#include "platform/text/text.h"
#include "platform/toolkit.h"

// As gdk-pixbuf declares it, so that users of this header need not include it.
typedef struct _GdkPixbufAnimation GdkPixbufAnimation;

namespace zl {

using PictureAnimation = std::shared_ptr<GdkPixbufAnimation>;

// BMP, GIF (every frame), JPEG, PNG, ICO and CUR; null when nothing decodes.
PictureAnimation DecodePicture(const Bytes& bytes);

// The size of a decoded picture; 0 x 0 for none.
Size SizeOf(const PictureAnimation& picture);

// The largest PNG-compressed image inside ICO or CUR bytes, empty when there is
// none. gdk-pixbuf's icon loader refuses such icons.
Bytes EmbeddedIconPng(const Bytes& bytes);

}  // namespace zl
