#include "platform/picture/picture_format.h"
#include "platform/picture/picture_decode.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zl {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SniffPictureFormat, OnlyTheSixFormatsOfThePictureBoxes) {
  struct Case {
    const char* name;
    std::optional<PictureFormat> format;
  };
  const Case cases[] = {
      {"photo.png", PictureFormat::kPng},    {"photo.jpg", PictureFormat::kJpeg},
      {"still.gif", PictureFormat::kGif},    {"photo.bmp", PictureFormat::kBmp},
      {"classic.ico", PictureFormat::kIcon}, {"classic.cur", PictureFormat::kIcon},
      {"foreign.tif", std::nullopt},         {"text.txt", std::nullopt},
      {"empty.bin", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffPictureFormat(ReadPictureFixture(c.name)), c.format) << c.name;
}

TEST(PictureHeaderFits, RefusesBmpAndIconHeadersPointingOutside) {
  EXPECT_TRUE(
      PictureHeaderFits(PictureFormat::kBmp, ReadPictureFixture("photo.bmp"), ReadPictureFixture("photo.bmp").size()));
  const auto garbage = ReadPictureFixture("garbage_after_bm.bmp");
  EXPECT_FALSE(PictureHeaderFits(PictureFormat::kBmp, garbage, garbage.size()));
  auto icon = ReadPictureFixture("classic.ico");
  EXPECT_TRUE(PictureHeaderFits(PictureFormat::kIcon, icon, icon.size()));
  EXPECT_FALSE(PictureHeaderFits(PictureFormat::kIcon, icon, icon.size() - 1));
}

// A 1 x 1, one-bit BMP with a 40-byte info header and the given palette colour count.
std::vector<std::uint8_t> OneBitBmp(std::uint32_t colours_used) {
  std::vector<std::uint8_t> bmp(66, 0);
  const auto put32 = [&bmp](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 66);                        // file size
  put32(10, 62);                       // pixels after the two palette colours
  put32(14, 40);                       // info header size
  put32(18, 1);                        // width
  put32(22, 1);                        // height
  bmp[26] = 1;                         // planes
  bmp[28] = 1;                         // bits a pixel
  put32(46, colours_used);             // palette colours
  bmp[58] = bmp[59] = bmp[60] = 0xFF;  // the second colour white
  return bmp;
}

TEST(PictureHeaderFits, RefusesBmpPaletteLargerThanTheFile) {
  const auto fine = OneBitBmp(2);
  EXPECT_TRUE(PictureHeaderFits(PictureFormat::kBmp, fine, fine.size()));
  const auto all_colours = OneBitBmp(0);  // 0 means as many as the bits allow
  EXPECT_TRUE(PictureHeaderFits(PictureFormat::kBmp, all_colours, all_colours.size()));
  // Found by fuzzing: this count made gdk-pixbuf's BMP loader ask for 2.8 GB.
  const auto huge = OneBitBmp(0xAAAAAAAA);
  EXPECT_FALSE(PictureHeaderFits(PictureFormat::kBmp, huge, huge.size()));
}

// The header fields gdk-pixbuf sizes its buffers from, each at the edge of what
// the file can hold: a field one past it is refused.
TEST(PictureHeaderFits, BmpFieldsAtTheEdgeOfTheFile) {
  const auto put32 = [](std::vector<std::uint8_t> bmp, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bmp;
  };
  const auto base = OneBitBmp(2);  // 66 bytes
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bmp;
    bool fits;
  };
  const Case cases[] = {
      {"a palette of 16 colours, 64 bytes", OneBitBmp(16), true},
      {"a palette of 17 colours, 68 bytes", OneBitBmp(17), false},
      {"pixels at the file's end", put32(base, 10, 66), true},
      {"pixels past the file's end", put32(base, 10, 67), false},
      {"the OS/2 info header of 12 bytes", put32(base, 14, 12), true},
      {"an info header of 11 bytes", put32(base, 14, 11), false},
      {"the version 5 info header of 124 bytes", put32(base, 14, 124), true},
      {"an info header of 125 bytes", put32(base, 14, 125), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureHeaderFits(PictureFormat::kBmp, c.bmp, c.bmp.size()), c.fits) << c.what;
}

// An icon directory of one 4-byte image at `offset`, `size` bytes long, and
// `count` entries claimed.
std::vector<std::uint8_t> OneImageIcon(std::uint32_t offset, std::uint32_t size, std::uint8_t count = 1) {
  std::vector<std::uint8_t> icon = {0, 0, 1, 0, count, 0, 1, 1, 0, 0, 1, 0, 32, 0};
  for (const std::uint32_t value : {size, offset}) {
    for (int i = 0; i < 4; ++i) icon.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  icon.insert(icon.end(), {1, 2, 3, 4});
  return icon;
}

TEST(PictureHeaderFits, IconImagesAndTheDirectoryLieWithinTheFile) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> icon;
    bool fits;
  };
  const Case cases[] = {
      {"the image ends with the file", OneImageIcon(22, 4), true},
      {"the image one byte past the end", OneImageIcon(22, 5), false},
      {"a small image far past the end", OneImageIcon(1000, 1), false},
      {"ten entries claimed, one there", OneImageIcon(22, 4, 10), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureHeaderFits(PictureFormat::kIcon, c.icon, c.icon.size()), c.fits) << c.what;
  }
}

// A GIF of a 4 x 4 screen whose second 1 x 1 frame begins at (left, 0).
std::vector<std::uint8_t> GifWithSecondFrameAt(std::uint8_t left) {
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  for (std::uint8_t x : {std::uint8_t{0}, left}) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    gif.insert(gif.end(), {0x2C, x, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0});
  }
  gif.push_back(0x3B);
  return gif;
}

TEST(OutlineGif, TellsAFrameThatBeginsRightOfTheScreen) {
  for (int left : {0, 3, 4}) {
    const auto outline = OutlineGif(GifWithSecondFrameAt(static_cast<std::uint8_t>(left)));
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->frames, 2U);
    EXPECT_FALSE(outline->frame_off_screen) << left;
  }
  const auto outside = OutlineGif(GifWithSecondFrameAt(5));
  ASSERT_TRUE(outside.has_value());
  EXPECT_TRUE(outside->frame_off_screen);
}

TEST(OutlineGif, ReadsOnPastBytesThatBeginNoBlock) {
  // Found by fuzzing: gdk-pixbuf skips stray bytes between blocks and decodes the
  // frames after them, so they must be counted and checked as well.
  auto gif = GifWithSecondFrameAt(5);
  const auto second_extension = std::find(gif.begin() + 20, gif.end(), std::uint8_t{0x21});
  gif.insert(second_extension, {'j', 'u', 'n', 'k'});
  const auto outline = OutlineGif(gif);
  ASSERT_TRUE(outline.has_value());
  EXPECT_EQ(outline->frames, 2U);
  EXPECT_TRUE(outline->frame_off_screen);
}

TEST(OutlineGif, CountsFramesWithoutDecoding) {
  const auto animated = OutlineGif(ReadPictureFixture("animated.gif"));
  ASSERT_TRUE(animated.has_value());
  EXPECT_GT(animated->frames, 1U);
  EXPECT_GE(animated->pixels, animated->frames * std::uint64_t(animated->width) * animated->height);

  const auto still = OutlineGif(ReadPictureFixture("still.gif"));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->frames, 1U);

  // Cut short, it counts what is there; not a GIF, nothing.
  auto cut = ReadPictureFixture("animated.gif");
  cut.resize(cut.size() / 2);
  const auto partial = OutlineGif(cut);
  ASSERT_TRUE(partial.has_value());
  EXPECT_LE(partial->frames, animated->frames);
  EXPECT_FALSE(OutlineGif(ReadPictureFixture("photo.png")).has_value());
  EXPECT_FALSE(OutlineGif(Bytes("GIF89a")).has_value());
}

// The ends EndOfNextGifFrame gives, one after another, until the end of the bytes.
std::vector<std::size_t> FrameEnds(const std::vector<std::uint8_t>& gif) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at < gif.size() && ends.size() < 100) {
    at = EndOfNextGifFrame(gif, at);
    ends.push_back(at);
  }
  return ends;
}

TEST(EndOfNextGifFrame, EndsEachPieceWhereAFrameEnds) {
  // Screen and colour table 19 bytes, then per frame an 8-byte extension and a
  // 15-byte image, then the trailer.
  const auto gif = GifWithSecondFrameAt(0);
  EXPECT_EQ(FrameEnds(gif), (std::vector<std::size_t>{42, 65, 66}));

  // Stray bytes go with the frame after them, as the decoder skips them.
  auto stray = gif;
  stray.insert(stray.begin() + 42, {'j', 'u', 'n', 'k'});
  EXPECT_EQ(FrameEnds(stray), (std::vector<std::size_t>{42, 69, 70}));

  // A frame cut short, or a missing trailer: the last piece runs to the end.
  auto cut = gif;
  cut.resize(60);
  EXPECT_EQ(FrameEnds(cut), (std::vector<std::size_t>{42, 60}));
  auto untrailed = gif;
  untrailed.pop_back();
  EXPECT_EQ(FrameEnds(untrailed), (std::vector<std::size_t>{42, 65}));

  // Cut inside the screen descriptor or its colour table: one piece.
  EXPECT_EQ(FrameEnds(Bytes("GIF89a")), (std::vector<std::size_t>{6}));
  auto no_table = gif;
  no_table.resize(16);
  EXPECT_EQ(FrameEnds(no_table), (std::vector<std::size_t>{16}));
}

// A GIF whose colour tables are filled by repeating `table`, with `frames` 1 x 1
// frames on its screen, and where each frame's piece ends, then the trailer's.
struct TabledGif {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> frame_ends;
};

// `global_bits` and `local_bits` give the tables 2^bits entries; 0: none.
TabledGif GifWithTables(const std::vector<std::uint8_t>& table, int global_bits, int local_bits, int frames,
                        std::uint16_t screen = 4) {
  const auto fill = [&](std::vector<std::uint8_t>& gif, int bits) {
    for (std::size_t i = 0; i < 3 * (std::size_t{1} << bits); ++i) gif.push_back(table[i % table.size()]);
  };
  const auto flags = [](int bits) { return static_cast<std::uint8_t>(bits == 0 ? 0 : 0x80 | (bits - 1)); };
  const auto low = static_cast<std::uint8_t>(screen & 0xFF);
  const auto high = static_cast<std::uint8_t>(screen >> 8);
  TabledGif gif{{'G', 'I', 'F', '8', '9', 'a', low, high, low, high, flags(global_bits), 0, 0}, {}};
  if (global_bits) fill(gif.bytes, global_bits);
  for (int frame = 0; frame < frames; ++frame) {
    gif.bytes.insert(gif.bytes.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    gif.bytes.insert(gif.bytes.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, flags(local_bits)});
    if (local_bits) fill(gif.bytes, local_bits);
    gif.bytes.insert(gif.bytes.end(), {2, 2, 0x4C, 0x01, 0});
    gif.frame_ends.push_back(gif.bytes.size());
  }
  gif.bytes.push_back(0x3B);
  gif.frame_ends.push_back(gif.bytes.size());  // the trailer, a piece of its own
  return gif;
}

// Colour tables may hold any byte, those that begin an extension (0x21), an
// image (0x2C) or the trailer (0x3B) too. A walk that misjudges a table's size
// falls out of step there: it stops early, counts frames that are not there, or
// steps over real ones, and the frame and pixel budgets then judge another picture.
TEST(OutlineGif, ColourTablesHoldingBlockBytesKeepTheWalkInStep) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> table;
    int global_bits;
    int local_bits;
  };
  const Case cases[] = {
      {"global table of 2, trailer first", {0x3B, 0x2C, 0x21}, 1, 0},
      {"global table of 4, extension first", {0x21, 0x3B, 0x2C}, 2, 0},
      {"global table of 256, image first", {0x2C, 0x21, 0x3B}, 8, 0},
      {"global table of 128, trailer last", {0x00, 0x21, 0x2C, 0x3B}, 7, 0},
      {"local tables of 2", {0x3B, 0x2C, 0x21}, 1, 1},
      {"local tables of 8, no global table", {0x2C, 0x3B, 0x21}, 0, 3},
      {"local tables of 256", {0x21, 0x2C, 0x3B}, 1, 8},
  };
  constexpr int kFrames = 3;
  for (const Case& c : cases) {
    const TabledGif gif = GifWithTables(c.table, c.global_bits, c.local_bits, kFrames);
    const auto outline = OutlineGif(gif.bytes);
    ASSERT_TRUE(outline.has_value()) << c.what;
    EXPECT_EQ(outline->frames, std::uint64_t{kFrames}) << c.what;
    EXPECT_EQ(outline->pixels, std::uint64_t{kFrames} * 4 * 4) << c.what;
    EXPECT_FALSE(outline->frame_off_screen) << c.what;
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < gif.bytes.size() && ends.size() < 100;)
      ends.push_back(at = EndOfNextGifFrame(gif.bytes, at));
    EXPECT_EQ(ends, gif.frame_ends) << c.what;
    // The decoder takes it, every check passed.
    EXPECT_NE(DecodePicture(Bytes(std::string_view(reinterpret_cast<const char*>(gif.bytes.data()), gif.bytes.size()))),
              nullptr)
        << c.what;
  }
  // The pixel budget counts every frame however the tables read: five frames of
  // 8192 x 8192 are beyond what the decoder may hold.
  const TabledGif big = GifWithTables({0x3B, 0x2C, 0x21}, 8, 8, 5, 8192);
  const auto outline = OutlineGif(big.bytes);
  ASSERT_TRUE(outline.has_value());
  EXPECT_EQ(outline->frames, 5u);
  EXPECT_GT(outline->pixels, kDecodedPictureBudget / 4);
}

TEST(EndOfNextGifFrame, FindsEveryFrameOfARealAnimation) {
  const auto gif = ReadPictureFixture("animated.gif");
  const auto outline = OutlineGif(gif);
  ASSERT_TRUE(outline.has_value());
  const auto ends = FrameEnds(gif);
  // One piece per frame, and the trailer after the last.
  ASSERT_EQ(ends.size(), outline->frames + 1);
  EXPECT_EQ(ends.back(), gif.size());
  EXPECT_EQ(gif[ends.back() - 1], 0x3B);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    EXPECT_LT(ends[i], ends[i + 1]);
    // Every frame's data ends with an empty sub-block.
    EXPECT_EQ(gif[ends[i] - 1], 0) << i;
  }
}

}  // namespace
}  // namespace zl
