#include "json/script_text.h"

#include <algorithm>

#include "platform/code_page.h"

namespace zl {
namespace {

// Code page 936 and UTF-8 agree on every byte below 0x80.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
}

void AppendUtf8Of(std::string& out, std::string_view piece) {
  if (IsAscii(piece)) {
    out.append(piece);
  } else {
    out.append(Utf8FromCp936(piece));
  }
}

}  // namespace

ScriptText& ScriptText::Code(std::string_view piece) {
  AppendUtf8Of(utf8_, piece);
  return *this;
}

ScriptText& ScriptText::Escaped(std::string_view text) {
  // The escaping walks the characters the converter made, not the raw bytes: a
  // code-page-936 lead byte that has no valid partner does not swallow the quote
  // after it, so a byte-level walk could leave that quote unescaped.
  std::string converted;
  std::string_view utf8 = text;
  if (!IsAscii(text)) {
    converted = Utf8FromCp936(text);
    utf8 = converted;
  }
  utf8_.reserve(utf8_.size() + utf8.size() + utf8.size() / 8);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '\\': utf8_ += "\\\\"; continue;
      case '\'': utf8_ += "\\'"; continue;
      case '\r': utf8_ += "\\r"; continue;
      case '\n': utf8_ += "\\n"; continue;
      default: break;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (c == '\xE2' && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
        (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      utf8_ += utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    utf8_ += c;
  }
  return *this;
}

}  // namespace zl
