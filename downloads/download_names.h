#pragma once
// File names of a download: the name the save dialog offers, read from the
// server's Content-Disposition the way browsers read it, and the name the data
// arrives under until it is judged whole. Plain text in, plain text out.

#include <cstddef>
#include <string>
#include <string_view>

namespace zl::gtk {

// What most Linux file systems allow for one name.
constexpr std::size_t kNameMaxBytes = 255;

// WebKit writes a download to its destination with this appended, then moves it.
constexpr std::string_view kWebKitPartSuffix = ".wkdownload";

// The name to offer for a download, in UTF-8. `disposition` is the
// Content-Disposition header's bytes as sent (empty when there was none);
// `fallback` is WebKit's suggestion, used when the header names nothing.
// A filename* (RFC 5987) comes first; a filename= that is not UTF-8 is read as
// code page 936, and one that is percent-encoded is decoded when that gives
// UTF-8. Only the last path component is kept, control characters become "_",
// leading dots and trailing dots and spaces go, a name left without an
// extension takes the one of `fallback` (WebKit's, from the MIME type), and a
// name longer than `max_bytes` is shortened keeping its extension. Never
// empty, "." or "..".
std::string OfferedFileName(std::string_view disposition, std::string_view fallback,
                            std::size_t max_bytes = kNameMaxBytes);

// A header value as libsoup kept it, from the text WebKit hands back: libsoup
// makes every value valid UTF-8 (each byte that is not becomes U+FFFD), and
// WebKit then reads those bytes as Latin-1, so each character below U+0100
// stands for one byte. Text that does not read back as UTF-8 that way is
// returned as it is.
std::string HeaderBytes(std::string_view webkit_utf8);

// Shortens a UTF-8 name to at most `max_bytes` bytes, keeping its extension
// (up to 16 bytes from the last dot) and whole characters.
std::string ShortenFileName(std::string_view name, std::size_t max_bytes);

// The name the data of `chosen` arrives under, in the same folder: it says it
// is partial ("NAME.part", "NAME.2.part" for attempt 2, ...) and leaves room
// for WebKit's own suffix within `max_bytes`.
std::string PartialFileName(std::string_view chosen, int attempt, std::size_t max_bytes = kNameMaxBytes);

}  // namespace zl::gtk
