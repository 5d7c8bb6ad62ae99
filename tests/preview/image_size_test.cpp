#include "preview/image_size.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// In the address-sanitizer build any single allocation above 256 MB aborts the
// test: measuring must never allocate what a header merely claims.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }

namespace zl {
namespace {

const std::filesystem::path kPictures = PictureFixturePath();

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Case {
  const char* file;
  PictureSize size;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

// The sizes were checked against ImageMagick's identify when the fixtures were made
// (tests/fixtures/pictures/make_pictures.py).
const Case kCases[] = {
    {"photo.png", {37, 23}},
    {"wide.png", {300, 200}},
    {"wide_animated.gif", {250, 180}},
    {"photo.jpg", {41, 29}},
    {"progressive.jpg", {33, 17}},
    {"still.gif", {19, 13}},
    {"animated.gif", {30, 20}},  // the canvas, not the 10 x 10 frames
    {"photo.bmp", {21, 11}},
    {"palette.bmp", {13, 7}},
    {"top_down.bmp", {21, 11}},
    {"classic.ico", {32, 32}},     // the larger of 16 and 32
    {"png_icon.ico", {256, 256}},  // PNG-stored images, the larger of 48 and 256
    {"classic.cur", {24, 24}},
    {"png_cursor.cur", {48, 48}},
    {"huge_header.png", {60000, 60000}},
    {"truncated_pixels.png", {37, 23}},  // the header is whole
    {"truncated_pixels.jpg", {41, 29}},
    {"truncated_header.png", {0, 0}},
    {"truncated_header.jpg", {0, 0}},
    {"truncated_header.gif", {0, 0}},
    {"garbage.bin", {0, 0}},
    {"garbage_after_bm.bmp", {0, 0}},
    {"text.txt", {0, 0}},
    {"foreign.tif", {0, 0}},  // not a format the picture boxes show
    {"empty.bin", {0, 0}},
};

class MeasureFixture : public testing::TestWithParam<Case> {};

TEST_P(MeasureFixture, BytesAndFileGiveTheNaturalSize) {
  const Case& c = GetParam();
  const auto path = kPictures / c.file;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const Bytes bytes = ReadFileBytes(path);

  EXPECT_EQ(MeasurePicture(bytes), c.size);
  EXPECT_EQ(ImageWidth(bytes), c.size.width);
  EXPECT_EQ(ImageHeight(bytes), c.size.height);
  EXPECT_EQ(MeasurePictureFile(path), c.size);
}

// Every cut of a picture measures either nothing or the whole size, never a
// different size, and never reads past what it was given.
TEST_P(MeasureFixture, EveryPrefixGivesNothingOrTheSize) {
  const Case& c = GetParam();
  const Bytes bytes = ReadFileBytes(kPictures / c.file);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const PictureSize size = MeasurePicture(prefix);
    EXPECT_TRUE(size == PictureSize{} || size == c.size) << length << " bytes: " << size.width << " x " << size.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, MeasureFixture, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(MeasurePicture, BytesNamingAFileAreNotTakenForThatFile) {
  const std::string picture_path = (kPictures / "photo.png").string();
  for (const std::string& named : {std::string("/dev/zero"), picture_path}) {
    const Bytes bytes = BytesOf(named + std::string(1, '\0'));
    EXPECT_EQ(MeasurePicture(bytes), PictureSize{}) << named;
    EXPECT_EQ(ImageWidth(bytes), 0) << named;
    EXPECT_EQ(ImageHeight(bytes), 0) << named;
  }
}

TEST(MeasurePicture, AnIconWithABrokenDirectoryMeasuresNothing) {
  Bytes icon = ReadFileBytes(kPictures / "png_icon.ico");
  ASSERT_GT(icon.size(), 38u);
  Bytes far_offset = icon;
  far_offset[18] = far_offset[19] = far_offset[20] = far_offset[21] = 0xff;  // first entry's offset
  far_offset[34] = far_offset[35] = far_offset[36] = far_offset[37] = 0xff;  // second entry's
  EXPECT_EQ(MeasurePicture(far_offset), PictureSize{});

  Bytes too_many = icon;
  too_many[4] = 0xff;  // far more entries than the file holds
  EXPECT_EQ(MeasurePicture(too_many), PictureSize{});
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Headers whose fields claim far more than the bytes hold; a loader trusting them
// would allocate gigabytes before failing.
TEST(MeasurePicture, HeadersClaimingHugeBuffersMeasureNothing) {
  const Bytes bmp = ReadFileBytes(kPictures / "photo.bmp");
  ASSERT_GT(bmp.size(), 18u);
  Bytes huge_info = bmp;
  PutLe32(huge_info, 14, 0x90000000u);  // size of the info header
  Bytes far_pixels = bmp;
  PutLe32(far_pixels, 10, 0x7ff00000u);  // offset of the pixels

  // A text chunk claiming 2 GB between the header and the pixels.
  const Bytes png = ReadFileBytes(kPictures / "photo.png");
  Bytes long_chunk(png.begin(), png.begin() + 33);  // signature and IHDR
  const Bytes chunk_start = {0x7f, 0xff, 0xff, 0xf0, 't', 'E', 'X', 't', 'a', 0, 'b'};
  long_chunk.insert(long_chunk.end(), chunk_start.begin(), chunk_start.end());

  for (const Bytes& picture : {huge_info, far_pixels, long_chunk}) {
    EXPECT_EQ(MeasurePicture(picture), PictureSize{});
  }
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zl-preview-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(MeasurePictureFile, AnythingButARegularFileMeasuresNothing) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Neither the never-ending device nor the FIFO without a writer may hold us up.
  for (const std::filesystem::path& path :
       {std::filesystem::path("/dev/zero"), fifo, dir.path(), dir.path() / "missing.png"}) {
    EXPECT_EQ(MeasurePictureFile(path), PictureSize{}) << path;
  }
}

}  // namespace
}  // namespace zl
