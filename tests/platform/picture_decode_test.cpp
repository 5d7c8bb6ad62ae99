// Decoding picture bytes as both toolkits' picture boxes show them (no display needed).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/picture/picture_decode.h"
#include "tests/support/image_magick.h"
#include "tests/support/fixtures.h"

namespace zl::gtk {
namespace {

// A 3 x 2 picture saved by gdk-pixbuf itself in the given format.
Bytes Saved(const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr)) << format;
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// An icon (type 1) or cursor (type 2) whose only image is stored as PNG.
Bytes PngIcon(int type) {
  Bytes png = Saved("png");
  Bytes icon;
  auto put = [&icon](std::size_t value, int width) {
    for (int i = 0; i < width; ++i) icon.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(0, 2);
  put(static_cast<std::size_t>(type), 2);
  put(1, 2);  // one image
  put(3, 1);  // width
  put(2, 1);  // height
  put(0, 6);  // colours, reserved, planes or hot spot, bits or hot spot
  put(png.size(), 4);
  put(6 + 16, 4);  // where the image starts
  for (std::uint8_t byte : png) icon.push_back(byte);
  return icon;
}

Bytes Converted(const std::string& arguments) {
  const std::string bytes = Convert(arguments);
  return Bytes(bytes.begin(), bytes.end());
}

void ExpectSize(const PictureAnimation& picture, int width, int height) {
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(gdk_pixbuf_animation_get_width(picture.get()), width);
  EXPECT_EQ(gdk_pixbuf_animation_get_height(picture.get()), height);
}

TEST(PictureDecodeTest, EveryStillFormatDecodes) {
  for (const char* format : {"png", "jpeg", "bmp", "ico"}) {
    SCOPED_TRACE(format);
    ExpectSize(DecodePicture(Saved(format)), 3, 2);
  }
}

TEST(PictureDecodeTest, PngCompressedIconsAndCursorsDecodeThroughTheirEmbeddedPng) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(EmbeddedIconPng(PngIcon(type)), Saved("png"));
    ExpectSize(DecodePicture(PngIcon(type)), 3, 2);
  }
}

TEST(PictureDecodeTest, IconWithoutPngImageHasNoEmbeddedPng) {
  EXPECT_TRUE(EmbeddedIconPng(Saved("ico")).empty());
  EXPECT_TRUE(EmbeddedIconPng(Saved("png")).empty());
  Bytes truncated = PngIcon(1);
  truncated.resize(truncated.size() - 10);  // the entry points past the end
  EXPECT_TRUE(EmbeddedIconPng(truncated).empty());
}

TEST(PictureDecodeTest, AnimatedGifKeepsItsFrames) {
  Bytes gif = Converted("-delay 10 -size 4x3 xc:red xc:blue xc:lime gif:-");
  ASSERT_FALSE(gif.empty()) << "ImageMagick made no GIF";
  PictureAnimation picture = DecodePicture(gif);
  ExpectSize(picture, 4, 3);
  EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(picture.get()));
}

// The colour at the middle of the frame shown `ms` after the animation starts.
guint32 MiddleAt(const PictureAnimation& picture, int ms) {
  // gdk-pixbuf takes the animation's clock only as the deprecated GTimeVal.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal start{0, 0};
  GdkPixbufAnimationIter* frames = gdk_pixbuf_animation_get_iter(picture.get(), &start);
  GTimeVal then{ms / 1000, (ms % 1000) * 1000};
  gdk_pixbuf_animation_iter_advance(frames, &then);
  G_GNUC_END_IGNORE_DEPRECATIONS
  GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(frames);
  const guchar* pixel = gdk_pixbuf_get_pixels(frame) +
                        gdk_pixbuf_get_height(frame) / 2 * gdk_pixbuf_get_rowstride(frame) +
                        gdk_pixbuf_get_width(frame) / 2 * gdk_pixbuf_get_n_channels(frame);
  const guint32 rgb = (guint32{pixel[0]} << 16) | (guint32{pixel[1]} << 8) | pixel[2];
  g_object_unref(frames);
  return rgb;
}

TEST(PictureDecodeTest, GifFramesLargerAndSmallerThanAPieceAllDecode) {
  // A first frame of noise far over 64 KiB, then small ones: the bytes reach
  // the decoder cut both inside a frame and where frames end.
  Bytes gif = Converted(
      "-delay 10 -size 400x300 xc: +noise Random -colors 200 "
      "-size 400x300 xc:red xc:blue xc:lime -loop 0 gif:-");
  ASSERT_GT(gif.size(), 2u * 64u * 1024u) << "ImageMagick made no large GIF";
  PictureAnimation picture = DecodePicture(gif);
  ExpectSize(picture, 400, 300);
  EXPECT_EQ(MiddleAt(picture, 150), 0xff0000u);
  EXPECT_EQ(MiddleAt(picture, 250), 0x0000ffu);
  EXPECT_EQ(MiddleAt(picture, 350), 0x00ff00u);
}

TEST(PictureDecodeTest, LargerThanOneChunkDecodes) {
  Bytes bmp = Converted("-size 300x200 xc:'#336699' bmp:-");
  ASSERT_GT(bmp.size(), 64u * 1024u);
  ExpectSize(DecodePicture(bmp), 300, 200);
}

TEST(PictureDecodeTest, UndecodableBytesGiveNothing) {
  Bytes png = Saved("png");
  Bytes cut(png.begin(), png.begin() + 20);
  for (const Bytes& bytes : {Bytes{}, Bytes{'h', 'e', 'l', 'l', 'o'}, cut}) {
    EXPECT_EQ(DecodePicture(bytes), nullptr);
  }
}

// A GIF whose logical screen is `side` pixels square, with `frames` 1 x 1 frames.
Bytes GifOfFrames(int side, int frames) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&gif](int value) {
    gif.push_back(static_cast<std::uint8_t>(value & 0xFF));
    gif.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  put16(side);
  put16(side);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});  // two-colour global table
  for (int i = 0; i < frames; ++i) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});  // 0.1 s a frame
    gif.push_back(0x2C);
    put16(0);
    put16(0);
    put16(1);
    put16(1);
    gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0});  // no local table; one pixel of LZW data
  }
  gif.push_back(0x3B);
  return gif;
}

TEST(PictureDecodeTest, PicturesBeyondTheMemoryBudgetGiveNothing) {
  // Within the budget the same kind of GIF decodes.
  ExpectSize(DecodePicture(GifOfFrames(100, 5)), 100, 100);
  // 2000 x 2000 x 4 bytes x 80 frames is past 1 GiB, though the file is tiny.
  EXPECT_EQ(DecodePicture(GifOfFrames(2000, 80)), nullptr);
  // A PNG header claiming 60000 x 60000.
  const Bytes huge = ReadPictureFixture("huge_header.png");
  ASSERT_FALSE(huge.empty());
  EXPECT_EQ(DecodePicture(huge), nullptr);
}

TEST(PictureDecodeTest, GifWithAFrameRightOfTheScreenGivesNothing) {
  // Found by fuzzing: gdk-pixbuf composes such a frame with a negative row length
  // and writes outside its buffer when the frame is shown.
  Bytes gif = GifOfFrames(30, 2);
  // Image descriptors begin with 0x2C, a byte that no other part of this GIF holds.
  const auto first_frame = std::find(gif.begin(), gif.end(), std::uint8_t{0x2C});
  const auto second_frame = std::find(first_frame + 1, gif.end(), std::uint8_t{0x2C});
  ASSERT_NE(second_frame, gif.end());
  *(second_frame + 1) = 31;  // left edge, one past the screen's
  EXPECT_EQ(DecodePicture(gif), nullptr);
  *(second_frame + 1) = 29;  // within the screen it decodes
  ExpectSize(DecodePicture(gif), 30, 30);
}

TEST(PictureDecodeTest, HostileHeadersAndOtherFormatsGiveNothing) {
  // A BMP header that made gdk-pixbuf ask for gigabytes, and formats the boxes do not show.
  for (const char* name : {"garbage_after_bm.bmp", "foreign.tif", "garbage.bin", "text.txt"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadPictureFixture(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(DecodePicture(bytes), nullptr);
  }
}

// The header checks come before any loader sees the bytes: a colour count that
// claims more than the file holds is refused even where gdk-pixbuf would not
// use it (a 24-bit BMP), as its BMP loader allocates from it for a paletted one.
TEST(PictureDecodeTest, AHeaderClaimingMoreThanTheFileIsNeverHandedOn) {
  struct Case {
    std::uint32_t colours;
    bool decodes;
  };
  for (const Case& c : {Case{0, true}, Case{2, true}, Case{1000, false}, Case{0xAAAAAAAA, false}}) {
    Bytes bmp = Saved("bmp");
    ASSERT_GT(bmp.size(), 50u);
    for (int i = 0; i < 4; ++i) bmp[46 + i] = static_cast<std::uint8_t>(c.colours >> (8 * i));
    EXPECT_EQ(DecodePicture(bmp) != nullptr, c.decodes) << c.colours << " colours in " << bmp.size() << " bytes";
  }
}

}  // namespace
}  // namespace zl::gtk
