#include "preview/image_size.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>

#include "preview/icon_directory.h"

namespace zl {
namespace {

// What a file is read in.
constexpr std::size_t kChunkSize = 4096;
// Loaders are fed in pieces that start small, where the headers are, and grow
// for pictures with long metadata. The PNG loader goes on inflating the rest of
// the piece in which it announces the size, and 4 KB of a very compressible PNG
// inflate to megabytes of rows, so PNG pieces stay small; the other loaders stop
// at once.
constexpr std::size_t kFirstPiece = 64;
constexpr std::size_t kLargestPngPiece = 64;
constexpr std::size_t kLargestPiece = 4096;

std::atomic<std::uint64_t> measurement_count{0};

enum class Format { kPng, kJpeg, kGif, kBmp, kIcon };

const char* LoaderType(Format format) {
  switch (format) {
    case Format::kPng: return "png";
    case Format::kJpeg: return "jpeg";
    case Format::kGif: return "gif";
    case Format::kBmp: return "bmp";
    case Format::kIcon: return "ico";  // the ico loader reads cursors too
  }
  return "";
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Only the formats the picture boxes show are measured; choosing the loader here
// also keeps other gdk-pixbuf loaders (SVG, TIFF, ...) away from network bytes.
std::optional<Format> SniffFormat(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) return Format::kPng;
  if (StartsWith(head, "\xff\xd8\xff"sv)) return Format::kJpeg;
  if (StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv)) return Format::kGif;
  if (StartsWith(head, "BM"sv)) return Format::kBmp;
  // Icon or cursor directory: reserved 0, type 1 or 2, at least one image.
  if ((StartsWith(head, "\0\0\1\0"sv) || StartsWith(head, "\0\0\2\0"sv)) && head.size() >= 6 &&
      (head[4] != 0 || head[5] != 0)) {
    return Format::kIcon;
  }
  return std::nullopt;
}

std::uint32_t Le32(const std::uint8_t* at) {
  return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

// Bytes a header check may need to look at.
constexpr std::size_t kBmpHeadSize = 18;

// gdk-pixbuf's BMP and ICO loaders size a buffer from header fields before they
// check them, so a 60-byte file could make them allocate gigabytes. Those fields
// are checked here first against the `total` bytes the picture has.
bool HeaderFits(Format format, std::span<const std::uint8_t> head, std::uint64_t total) {
  switch (format) {
    case Format::kBmp: {
      if (head.size() < kBmpHeadSize) return false;
      const std::uint32_t pixels_offset = Le32(head.data() + 10);
      const std::uint32_t info_size = Le32(head.data() + 14);  // 12 (OS/2) to 124 (version 5)
      return info_size >= 12 && info_size <= 124 && pixels_offset <= total;
    }
    case Format::kIcon:
      return IconDirectoryFits(head, total);
    default:
      return true;
  }
}

// Feeds a gdk-pixbuf loader until it announces the picture's size, then makes it
// stop: asking for a 0 x 0 result in the size-prepared signal makes every loader
// give up before it allocates or decodes anything.
class HeaderReader {
 public:
  explicit HeaderReader(Format format)
      : loader_(gdk_pixbuf_loader_new_with_type(LoaderType(format), nullptr)),
        largest_piece_(format == Format::kPng ? kLargestPngPiece : kLargestPiece) {
    if (loader_ == nullptr) {
      closed_ = true;
      return;
    }
    g_signal_connect(loader_, "size-prepared", G_CALLBACK(&HeaderReader::OnSizePrepared), &size_);
  }

  ~HeaderReader() {
    if (loader_ == nullptr) return;
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }

  HeaderReader(const HeaderReader&) = delete;
  HeaderReader& operator=(const HeaderReader&) = delete;

  // Whether more bytes are wanted.
  bool Feed(std::span<const std::uint8_t> bytes) {
    while (!Done() && !bytes.empty()) {
      const std::size_t piece = std::min(next_piece_, bytes.size());
      // A failed write closes the loader itself.
      if (!gdk_pixbuf_loader_write(loader_, bytes.data(), piece, nullptr)) closed_ = true;
      bytes = bytes.subspan(piece);
      next_piece_ = std::min(next_piece_ * 2, largest_piece_);
    }
    return !Done();
  }

  // Lets the loader look at what it has buffered, then gives the size found.
  PictureSize Finish() {
    if (!closed_) {
      closed_ = true;
      gdk_pixbuf_loader_close(loader_, nullptr);
    }
    return size_;
  }

 private:
  bool Done() const { return closed_ || size_.width > 0; }

  static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (width > 0 && height > 0) *static_cast<PictureSize*>(data) = {width, height};
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  GdkPixbufLoader* loader_;
  std::size_t largest_piece_;
  std::size_t next_piece_ = kFirstPiece;
  bool closed_ = false;
  PictureSize size_;
};

PictureSize MeasureInMemory(std::span<const std::uint8_t> picture) {
  const auto format = SniffFormat(picture);
  if (!format || !HeaderFits(*format, picture, picture.size())) return {};
  HeaderReader reader(*format);
  reader.Feed(picture);
  PictureSize size = reader.Finish();
  if (size.width == 0 && *format == Format::kIcon) {
    const auto png = LargestPngInIcon(picture);
    if (!png.empty()) size = MeasureInMemory(png);
  }
  return size;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Appends up to `count` bytes read from the file; false at its end or on an error.
bool ReadMore(int fd, Bytes& into, std::size_t count) {
  const std::size_t old_size = into.size();
  into.resize(old_size + count);
  ssize_t got;
  do {
    got = read(fd, into.data() + old_size, count);
  } while (got < 0 && errno == EINTR);
  into.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  return got > 0;
}

}  // namespace

PictureSize MeasurePicture(const Bytes& picture) {
  ++measurement_count;
  return MeasureInMemory(picture);
}

int ImageWidth(const Bytes& picture) { return MeasurePicture(picture).width; }

int ImageHeight(const Bytes& picture) { return MeasurePicture(picture).height; }

PictureSize MeasurePictureFile(const std::filesystem::path& path) {
  ++measurement_count;
  // Non-blocking, so that opening a FIFO cannot hang before the type check below.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};

  const auto total = static_cast<std::uint64_t>(status.st_size);

  Bytes seen;
  bool more = true;
  while (more && seen.size() < kBmpHeadSize) more = ReadMore(file.get(), seen, kChunkSize);
  const auto format = SniffFormat(seen);
  if (!format) return {};
  if (*format == Format::kIcon) {
    // Icons are small, and their directory can lie anywhere in the file.
    while (more) more = ReadMore(file.get(), seen, 16 * kChunkSize);
    return MeasureInMemory(seen);
  }
  if (!HeaderFits(*format, seen, total)) return {};

  HeaderReader reader(*format);
  std::size_t fed = 0;
  while (reader.Feed(std::span(seen).subspan(fed)) && more) {
    fed = seen.size();
    more = ReadMore(file.get(), seen, kChunkSize);
  }
  return reader.Finish();
}

std::uint64_t PictureMeasurementCount() { return measurement_count.load(); }

}  // namespace zl
