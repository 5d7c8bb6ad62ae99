#include "platform/picture_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zl {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream file(std::string(ZL_PICTURE_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SniffPictureFormat, OnlyTheSixFormatsOfThePictureBoxes) {
  struct Case {
    const char* name;
    std::optional<PictureFormat> format;
  };
  const Case cases[] = {
      {"photo.png", PictureFormat::kPng},   {"photo.jpg", PictureFormat::kJpeg},
      {"still.gif", PictureFormat::kGif},   {"photo.bmp", PictureFormat::kBmp},
      {"classic.ico", PictureFormat::kIcon}, {"classic.cur", PictureFormat::kIcon},
      {"foreign.tif", std::nullopt},        {"text.txt", std::nullopt},
      {"empty.bin", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffPictureFormat(Fixture(c.name)), c.format) << c.name;
}

TEST(PictureHeaderFits, RefusesBmpAndIconHeadersPointingOutside) {
  EXPECT_TRUE(PictureHeaderFits(PictureFormat::kBmp, Fixture("photo.bmp"), Fixture("photo.bmp").size()));
  const auto garbage = Fixture("garbage_after_bm.bmp");
  EXPECT_FALSE(PictureHeaderFits(PictureFormat::kBmp, garbage, garbage.size()));
  auto icon = Fixture("classic.ico");
  EXPECT_TRUE(PictureHeaderFits(PictureFormat::kIcon, icon, icon.size()));
  EXPECT_FALSE(PictureHeaderFits(PictureFormat::kIcon, icon, icon.size() - 1));
}

TEST(OutlineGif, CountsFramesWithoutDecoding) {
  const auto animated = OutlineGif(Fixture("animated.gif"));
  ASSERT_TRUE(animated.has_value());
  EXPECT_GT(animated->frames, 1U);
  EXPECT_GE(animated->pixels, animated->frames * std::uint64_t(animated->width) * animated->height);

  const auto still = OutlineGif(Fixture("still.gif"));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->frames, 1U);

  // Cut short, it counts what is there; not a GIF, nothing.
  auto cut = Fixture("animated.gif");
  cut.resize(cut.size() / 2);
  const auto partial = OutlineGif(cut);
  ASSERT_TRUE(partial.has_value());
  EXPECT_LE(partial->frames, animated->frames);
  EXPECT_FALSE(OutlineGif(Fixture("photo.png")).has_value());
  EXPECT_FALSE(OutlineGif(Bytes("GIF89a")).has_value());
}

}  // namespace
}  // namespace zl
