#pragma once
// Decoding picture file bytes for the picture boxes. Runs on any thread: the
// caller decodes, and only the finished animation crosses to the UI thread.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "platform/text.h"

namespace zl::gtk {

using PictureAnimation = std::shared_ptr<GdkPixbufAnimation>;

// BMP, GIF (every frame), JPEG, PNG, ICO and CUR; null when nothing decodes.
PictureAnimation DecodePicture(const Bytes& bytes);

// The largest PNG-compressed image inside ICO or CUR bytes, empty when there is
// none. gdk-pixbuf's icon loader refuses such icons.
Bytes EmbeddedIconPng(const Bytes& bytes);

}  // namespace zl::gtk
