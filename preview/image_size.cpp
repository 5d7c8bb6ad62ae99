#include "preview/image_size.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>

#include "platform/gobject_ptr.h"
#include "platform/picture/picture_format.h"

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

// Feeds a gdk-pixbuf loader until it announces the picture's size, then makes it
// stop: asking for a 0 x 0 result in the size-prepared signal makes every loader
// give up before it allocates or decodes anything.
class HeaderReader {
 public:
  explicit HeaderReader(PictureFormat format)
      : loader_(GObjectPtr<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new_with_type(PixbufLoaderName(format), nullptr))),
        largest_piece_(format == PictureFormat::kPng ? kLargestPngPiece : kLargestPiece) {
    if (!loader_) {
      closed_ = true;
      return;
    }
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(&HeaderReader::OnSizePrepared), &size_);
  }

  ~HeaderReader() {
    if (loader_ && !closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }

  HeaderReader(const HeaderReader&) = delete;
  HeaderReader& operator=(const HeaderReader&) = delete;

  // Whether more bytes are wanted.
  bool Feed(std::span<const std::uint8_t> bytes) {
    while (!Done() && !bytes.empty()) {
      const std::size_t piece = std::min(next_piece_, bytes.size());
      // A failed write closes the loader itself.
      if (!gdk_pixbuf_loader_write(loader_.get(), bytes.data(), piece, nullptr)) closed_ = true;
      bytes = bytes.subspan(piece);
      next_piece_ = std::min(next_piece_ * 2, largest_piece_);
    }
    return !Done();
  }

  // Lets the loader look at what it has buffered, then gives the size found.
  PictureSize Finish() {
    if (!closed_) {
      closed_ = true;
      gdk_pixbuf_loader_close(loader_.get(), nullptr);
    }
    return size_;
  }

 private:
  bool Done() const { return closed_ || size_.width > 0; }

  static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    if (width > 0 && height > 0) *static_cast<PictureSize*>(data) = {width, height};
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  GObjectPtr<GdkPixbufLoader> loader_;
  std::size_t largest_piece_;
  std::size_t next_piece_ = kFirstPiece;
  bool closed_ = false;
  PictureSize size_;
};

PictureSize MeasureInMemory(std::span<const std::uint8_t> picture) {
  const auto format = SniffPictureFormat(picture);
  if (!format || !PictureHeaderFits(*format, picture, picture.size())) return {};
  HeaderReader reader(*format);
  reader.Feed(picture);
  PictureSize size = reader.Finish();
  if (size.width == 0 && *format == PictureFormat::kIcon) {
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

PictureSize MeasurePicture(const Bytes& picture) { return MeasureInMemory(picture); }

int ImageWidth(const Bytes& picture) { return MeasurePicture(picture).width; }

int ImageHeight(const Bytes& picture) { return MeasurePicture(picture).height; }

PictureSize MeasurePictureFile(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO cannot hang before the type check below.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};

  const auto total = static_cast<std::uint64_t>(status.st_size);

  Bytes seen;
  bool more = true;
  while (more && seen.size() < kBmpHeadSize) more = ReadMore(file.get(), seen, kChunkSize);
  const auto format = SniffPictureFormat(seen);
  if (!format) return {};
  if (*format == PictureFormat::kIcon) {
    // Icons are small, and their directory can lie anywhere in the file.
    while (more) more = ReadMore(file.get(), seen, 16 * kChunkSize);
    return MeasureInMemory(seen);
  }
  if (!PictureHeaderFits(*format, seen, total)) return {};

  HeaderReader reader(*format);
  std::size_t fed = 0;
  while (reader.Feed(std::span(seen).subspan(fed)) && more) {
    fed = seen.size();
    more = ReadMore(file.get(), seen, kChunkSize);
  }
  return reader.Finish();
}

}  // namespace zl
