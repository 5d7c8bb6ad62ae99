#include "json/script_text.h"

#include <algorithm>
#include <type_traits>

#include "platform/text/code_page.h"

namespace zl {
namespace {

// Code page 936 and UTF-8 agree on every byte below 0x80.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The escaped UTF-8 form of the characters in `units` (ASCII bytes or UTF-16
// units), measured first and then written, so a 50 MB text is walked twice with
// plain pointers and the output allocated once.
template <typename Unit>
class EscapedWriter {
 public:
  EscapedWriter(const Unit* units, std::size_t count) : units_(units), count_(count) {}

  std::size_t Length() const {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count_; ++i) length += Piece(i, nullptr);
    return length;
  }

  void Write(char* out) const {
    for (std::size_t i = 0; i < count_; ++i) out += Piece(i, out);
  }

 private:
  char32_t At(std::size_t i) const { return static_cast<std::make_unsigned_t<Unit>>(units_[i]); }

  // The bytes written for unit i (into `out` unless null); a surrogate pair
  // moves i past its second unit.
  std::size_t Piece(std::size_t& i, char* out) const {
    const char32_t unit = At(i);
    const char* escape = nullptr;
    switch (unit) {
      case U'\\':
        escape = "\\\\";
        break;
      case U'\'':
        escape = "\\'";
        break;
      case U'\r':
        escape = "\\r";
        break;
      case U'\n':
        escape = "\\n";
        break;
      case 0x2028:
        escape = "\\u2028";
        break;  // a line end inside a literal
      case 0x2029:
        escape = "\\u2029";
        break;
      default:
        break;
    }
    if (escape != nullptr) {
      const std::size_t length = std::char_traits<char>::length(escape);
      if (out != nullptr) std::copy_n(escape, length, out);
      return length;
    }
    char32_t code_point = unit;
    if (IsHighSurrogate(unit) && i + 1 < count_ && IsLowSurrogate(At(i + 1))) {
      code_point = 0x10000 + ((unit - 0xD800) << 10U) + (At(i + 1) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      code_point = 0xFFFD;
    }
    return Encode(code_point, out);
  }

  static std::size_t Encode(char32_t c, char* out) {
    if (c < 0x80) {
      if (out != nullptr) out[0] = static_cast<char>(c);
      return 1;
    }
    if (c < 0x800) {
      if (out != nullptr) {
        out[0] = static_cast<char>(0xC0U | (c >> 6U));
        out[1] = static_cast<char>(0x80U | (c & 0x3FU));
      }
      return 2;
    }
    if (c < 0x10000) {
      if (out != nullptr) {
        out[0] = static_cast<char>(0xE0U | (c >> 12U));
        out[1] = static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
        out[2] = static_cast<char>(0x80U | (c & 0x3FU));
      }
      return 3;
    }
    if (out != nullptr) {
      out[0] = static_cast<char>(0xF0U | (c >> 18U));
      out[1] = static_cast<char>(0x80U | ((c >> 12U) & 0x3FU));
      out[2] = static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
      out[3] = static_cast<char>(0x80U | (c & 0x3FU));
    }
    return 4;
  }

  const Unit* units_;
  std::size_t count_;
};

template <typename Unit>
void AppendEscaped(std::string& out, const Unit* units, std::size_t count) {
  const EscapedWriter<Unit> writer(units, count);
  const std::size_t start = out.size();
  out.resize(start + writer.Length());
  writer.Write(out.data() + start);
}

}  // namespace

ScriptText& ScriptText::Code(std::string_view piece) {
  if (IsAscii(piece)) {
    utf8_.append(piece);
  } else {
    utf8_.append(Utf8FromCp936(piece));
  }
  return *this;
}

ScriptText& ScriptText::Escaped(std::string_view text) {
  // The escaping walks the characters the converter made, not the raw bytes: a
  // code-page-936 lead byte that has no valid partner does not swallow the quote
  // after it, so a byte-level walk could leave that quote unescaped.
  if (IsAscii(text)) {
    AppendEscaped(utf8_, text.data(), text.size());
  } else {
    const std::u16string units = Utf16FromCp936(text);
    AppendEscaped(utf8_, units.data(), units.size());
  }
  return *this;
}

}  // namespace zl
