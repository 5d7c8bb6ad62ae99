/*
 * Derives the name a download is saved under from a Content-Disposition value or a fallback, and
 * the name of its partial file. OfferedFileName runs the steps in order: find the name in the
 * header, bring it to UTF-8, keep the last path component, replace control characters, trim,
 * borrow an extension, shorten. The helpers that walk characters trust the lead byte for the
 * length, so text has to be valid UTF-8 before it reaches them. The functions share no state.
 */
#include "downloads/download_names.h"

#include <glib.h>

#include <optional>
#include <vector>

#include "platform/text/code_page.h"

namespace zl::gtk {
namespace {

// Counted in bytes with the dot, so at most 15 bytes may follow it.
constexpr std::size_t kLongestExtension = 16;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Parameter {
  std::string name;
  std::string value;
};

// The parameters of a Content-Disposition value: `; name=token` or
// `; name="quoted \" string"`. The disposition type itself is skipped.
std::vector<Parameter> Parameters(std::string_view header) {
  std::vector<Parameter> found;
  std::size_t at = header.find(';');
  while (at != std::string_view::npos && at < header.size()) {
    ++at;  // past ';'
    const std::size_t equals = header.find('=', at);
    const std::size_t semi = header.find(';', at);
    // A piece with no '=' before the next ';' is not a parameter and is skipped; when no ';' is
    // left either, at becomes npos and the loop ends.
    if (equals == std::string_view::npos || (semi != std::string_view::npos && semi < equals)) {
      at = semi;
      continue;
    }
    Parameter parameter{std::string(Trim(header.substr(at, equals - at))), {}};
    std::size_t pos = equals + 1;
    while (pos < header.size() && IsSpace(header[pos])) ++pos;
    if (pos < header.size() && header[pos] == '"') {
      // Inside quotes a ';' belongs to the value, and a backslash keeps the next character as it
      // is: "a\"b;c" gives a"b;c. A missing closing quote takes the rest of the header.
      for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
        if (header[pos] == '\\' && pos + 1 < header.size()) ++pos;
        parameter.value += header[pos];
      }
      // Whatever stands between the closing quote and the next ';' is ignored.
      at = header.find(';', pos);
    } else {
      const std::size_t end = header.find(';', pos);
      parameter.value = std::string(Trim(header.substr(pos, end == std::string_view::npos ? end : end - pos)));
      at = end;
    }
    found.push_back(std::move(parameter));
  }
  return found;
}

// The bytes a percent-encoded text stands for, %00 included: a control
// character like the others, which becomes "_" with them.
std::optional<std::string> PercentDecoded(std::string_view text) {
  // Null means a malformed escape, such as a '%' without two hex digits after it.
  GBytes* decoded = g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
  if (!decoded) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
  // An empty GBytes may give a null pointer, which std::string must not be built from.
  std::string result(data ? data : "", size);
  g_bytes_unref(decoded);
  return result;
}

// filename*=charset'language'percent-encoded-bytes
std::optional<std::string> ExtendedValue(std::string_view value) {
  // UTF-8''%E4%B8%AD.txt splits into the charset UTF-8, an empty language, which is ignored, and
  // the bytes of "中.txt". Nothing is returned for a missing quote, a bad escape or a charset not
  // handled here, which lets the caller fall back to a plain filename.
  const std::size_t first = value.find('\'');
  const std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view charset = value.substr(0, first);
  std::optional<std::string> bytes = PercentDecoded(value.substr(second + 1));
  if (!bytes) return std::nullopt;
  if (EqualsNoCase(charset, "utf-8")) {
    if (!IsValidUtf8(*bytes)) return std::nullopt;
    return bytes;
  }
  if (EqualsNoCase(charset, "gbk") || EqualsNoCase(charset, "gb2312") || EqualsNoCase(charset, "gb18030") ||
      EqualsNoCase(charset, "cp936")) {
    return Utf8FromCp936(*bytes);
  }
  if (EqualsNoCase(charset, "iso-8859-1")) {
    gchar* utf8 =
        g_convert(bytes->data(), static_cast<gssize>(bytes->size()), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    if (!utf8) return std::nullopt;
    std::string result(utf8);
    g_free(utf8);
    return result;
  }
  return std::nullopt;
}

// A plain filename= as a browser reads it.
std::string PlainValue(const std::string& value) {
  if (!IsValidUtf8(value)) return Utf8FromCp936(value);  // raw GBK, as many Chinese servers send
  if (value.find('%') != std::string::npos) {
    // A '%' may also be literal: "100%.txt" fails to decode and is kept as written, as is a name
    // whose decoded bytes are not UTF-8.
    std::optional<std::string> decoded = PercentDecoded(value);
    if (decoded && IsValidUtf8(*decoded)) return *decoded;
  }
  return value;
}

// A readable filename* wins wherever it stands, so the loop goes on after a plain filename has
// been found. An unreadable one is passed over, and of several plain names the first counts.
std::optional<std::string> FromDisposition(std::string_view header) {
  std::optional<std::string> plain;
  for (const Parameter& parameter : Parameters(header)) {
    if (EqualsNoCase(parameter.name, "filename*")) {
      if (std::optional<std::string> extended = ExtendedValue(parameter.value)) return extended;
    } else if (EqualsNoCase(parameter.name, "filename") && !plain) {
      plain = PlainValue(parameter.value);
    }
  }
  return plain;
}

// The last path component, with either separator.
std::string_view LastComponent(std::string_view name) {
  // "C:\dir\a.txt" gives "a.txt". A name ending in a separator gives an empty view.
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// One character's length at `at` in valid UTF-8.
std::size_t CharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Control characters (C0, DEL and C1) become "_".
std::string WithoutControls(std::string_view name) {
  std::string result;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = CharLength(name, at);
    // The test is on the decoded character, not on bytes: 0x85 is also a continuation byte of
    // ordinary characters, while the control U+0085 takes two bytes and becomes a single "_".
    const gunichar c = g_utf8_get_char(name.data() + at);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      result += '_';
    } else {
      result.append(name.substr(at, length));
    }
    at += length;
  }
  return result;
}

// Cuts valid UTF-8 to at most `max_bytes` on a character boundary.
std::string_view CutToBytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + CharLength(text, end);
    // With room for 4 bytes, "中文" keeps only its first character, 3 bytes long.
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

// The extension of a name, with its dot; empty when it has none.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, and a trailing dot has nothing after it.
  // "a.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot > kLongestExtension) {
    return {};
  }
  return name.substr(dot);
}

}  // namespace

// Undoes a decoding that turned each header byte into a character of its own: U+00E4 U+00B8 U+00AD
// become the bytes E4 B8 AD, which are "中". A character above 0xFF cannot stand for one byte, and
// bytes that do not form UTF-8 suggest the text was right already; in both cases the input is
// returned unchanged.
std::string HeaderBytes(std::string_view webkit_utf8) {
  if (!IsValidUtf8(webkit_utf8)) return std::string(webkit_utf8);
  std::string bytes;
  for (std::size_t at = 0; at < webkit_utf8.size(); at += CharLength(webkit_utf8, at)) {
    const gunichar c = g_utf8_get_char(webkit_utf8.data() + at);
    if (c > 0xFF) return std::string(webkit_utf8);
    bytes += static_cast<char>(c);
  }
  return IsValidUtf8(bytes) ? bytes : std::string(webkit_utf8);
}

std::string ShortenFileName(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  // The strict comparison leaves at least one byte for the stem. With 8 bytes, "abcdefgh.txt"
  // becomes "abcd.txt"; an extension that does not qualify is cut like the rest of the name.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kLongestExtension &&
      name.size() - dot < max_bytes) {
    extension = name.substr(dot);
  }
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return std::string(CutToBytes(stem, max_bytes - extension.size())) + std::string(extension);
}

std::string OfferedFileName(std::string_view disposition, std::string_view fallback, std::size_t max_bytes) {
  std::optional<std::string> named = disposition.empty() ? std::nullopt : FromDisposition(disposition);
  // A header name that is present but empty still counts as named: it ends as "download" plus the
  // fallback's extension, not as the fallback itself.
  std::string raw = named ? *named : std::string(fallback);
  // This has to come before the path is split: the second byte of a GBK character can be 0x5C,
  // which would be taken for a backslash.
  if (!IsValidUtf8(raw)) raw = Utf8FromCp936(raw);
  std::string name = WithoutControls(LastComponent(raw));
  // No hidden files, and nothing a file system trims or refuses at the end.
  std::size_t begin = 0;
  while (begin < name.size() && (name[begin] == '.' || IsSpace(name[begin]))) ++begin;
  std::size_t end = name.size();
  while (end > begin && (name[end - 1] == '.' || IsSpace(name[end - 1]))) --end;
  name = name.substr(begin, end - begin);
  if (name.empty()) name = "download";
  // WebKit gives a name without an extension the one of its MIME type, as
  // browsers do (".bashrc" sent as a zip is "bashrc.zip"): kept.
  if (named && ExtensionOf(name).empty()) name += std::string(ExtensionOf(LastComponent(fallback)));
  // Shortening comes last so that a borrowed extension counts towards the limit too.
  return ShortenFileName(name, max_bytes);
}

std::string PartialFileName(std::string_view chosen, int attempt, std::size_t max_bytes) {
  const std::string suffix = (attempt > 1 ? "." + std::to_string(attempt) : std::string()) + ".part";
  // Room is also kept for kWebKitPartSuffix, which is not appended here. The subtraction is
  // unsigned, so max_bytes must be at least as large as both suffixes together. For "a.zip",
  // attempt 1 gives "a.zip.part" and attempt 2 "a.zip.2.part".
  const std::size_t room = max_bytes - kWebKitPartSuffix.size() - suffix.size();
  // Character lengths mean nothing in a name that is not UTF-8, so that one is cut at a plain byte
  // count.
  const std::string_view kept = IsValidUtf8(chosen) ? CutToBytes(chosen, room) : chosen.substr(0, room);
  return std::string(kept) + suffix;
}

}  // namespace zl::gtk
