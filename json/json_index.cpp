#include "json/json_index.h"

#include <array>
#include <limits>
#include <unordered_set>

#include "json/cesu8.h"
#include "platform/text/code_page.h"

namespace zl {
namespace {

// Objects of more members than this are looked up through a table.
constexpr std::uint32_t kScannedMembers = 16;

bool IsWhite(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// What the engine's decoder takes into a number before it reads one.
bool IsNumberByte(unsigned char c) { return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'; }

int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A code unit as the engine writes it: the shortest UTF-8 form of its value,
// surrogates included.
void AppendUnit(std::string& out, unsigned unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0U | (unit >> 6U));
    out += static_cast<char>(0x80U | (unit & 0x3FU));
  } else {
    out += static_cast<char>(0xE0U | (unit >> 12U));
    out += static_cast<char>(0x80U | ((unit >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (unit & 0x3FU));
  }
}

// The characters between a string's quotes, escapes already checked.
std::string Decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size(); ++at) {
    const char c = raw[at];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char escape = raw[++at];
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        unsigned unit = 0;
        for (int i = 1; i <= 4; ++i) unit = unit * 16 + static_cast<unsigned>(HexValue(raw[at + i]));
        AppendUnit(out, unit);
        at += 4;
        break;
      }
      default:  // '"', '\\' and '/'
        out += escape;
        break;
    }
  }
  return out;
}

// Whether a code page 936 character (one byte from 0x80, or a lead byte and a
// trail byte) converts to one character that converts back to the same bytes.
// Asked once per character and thread: a catalogue holds a few hundred.
bool RoundTrips(unsigned char first, unsigned char second) {
  enum : std::uint8_t { kUnknown, kYes, kNo };
  thread_local std::unique_ptr<std::array<std::uint8_t, 65536>> known;
  if (!known) known = std::make_unique<std::array<std::uint8_t, 65536>>();
  std::uint8_t& state = (*known)[static_cast<std::size_t>(first) << 8U | second];
  if (state == kUnknown) {
    const std::string bytes = second == 0 ? std::string(1, static_cast<char>(first))
                                          : std::string{static_cast<char>(first), static_cast<char>(second)};
    const std::u16string units = Utf16FromCp936(bytes);
    const bool same = units.size() == 1 && units[0] != u'\uFFFD' && Cp936FromUtf16(units) == bytes;
    state = same ? kYes : kNo;
  }
  return state == kYes;
}

// The bytes a string holds as they stand: ASCII but for controls, the quote and
// the backslash; in CESU-8 text also every byte from 0x80.
constexpr std::array<bool, 256> kPlainInString = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();
constexpr std::array<bool, 256> kPlainInCesu8String = [] {
  std::array<bool, 256> plain = kPlainInString;
  for (int c = 0x80; c < 0x100; ++c) plain[static_cast<std::size_t>(c)] = true;
  return plain;
}();

}  // namespace

// One pass over the text. Every method gives false at anything the index does
// not read, which ends the build.
class JsonIndex::Reader {
 public:
  explicit Reader(JsonIndex& index)
      : index_(index),
        cp936_(index.encoding_ == Encoding::kCodePage936),
        plain_in_string_(cp936_ ? kPlainInString : kPlainInCesu8String),
        begin_(reinterpret_cast<const unsigned char*>(index.text_.data())),
        at_(begin_),
        end_(begin_ + index.text_.size()) {}

  bool Document() {
    SkipWhite();
    if (!Value(0)) return false;
    SkipWhite();
    return at_ == end_;
  }

 private:
  void SkipWhite() {
    while (at_ != end_ && IsWhite(*at_)) ++at_;
  }
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(at_ - begin_); }

  Node Add(Kind kind) {
    Entry entry;
    entry.kind = kind;
    entry.first = Offset();
    index_.nodes_.push_back(entry);
    return static_cast<Node>(index_.nodes_.size() - 1);
  }
  void Close(Node node) {
    Entry& entry = index_.nodes_[node];
    if (entry.kind == Kind::kNumber) entry.second = Offset();
    entry.next = static_cast<Node>(index_.nodes_.size());
  }

  bool Value(int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '"':
        return String();
      case '{':
        return Object(depth + 1);
      case '[':
        return Array(depth + 1);
      case 't':
        return Word("true", Kind::kTrue);
      case 'f':
        return Word("false", Kind::kFalse);
      case 'n':
        return Word("null", Kind::kNull);
      default:
        return Number();
    }
  }

  bool Word(std::string_view word, Kind kind) {
    if (static_cast<std::size_t>(end_ - at_) < word.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(at_), word.size()) != word) return false;
    const Node node = Add(kind);
    at_ += word.size();
    Close(node);
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]{1,7})?, and no byte after it
  // that the engine would take as more of the number.
  bool Number() {
    const Node node = Add(Kind::kNumber);
    if (at_ != end_ && *at_ == '-') ++at_;
    if (at_ == end_ || !IsDigit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && IsDigit(*at_)) ++at_;
    }
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (!Digits(std::numeric_limits<std::size_t>::max())) return false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      // The engine refuses exponents past ten million.
      if (!Digits(7)) return false;
    }
    if (at_ != end_ && IsNumberByte(*at_)) return false;
    Close(node);
    return true;
  }

  bool Digits(std::size_t most) {
    const unsigned char* start = at_;
    while (at_ != end_ && IsDigit(*at_)) ++at_;
    const auto count = static_cast<std::size_t>(at_ - start);
    return count > 0 && count <= most;
  }

  bool String() {
    ++at_;  // the opening quote
    const Node node = Add(Kind::kString);
    bool escaped = false;
    for (;;) {
      while (at_ != end_ && plain_in_string_[*at_]) ++at_;
      if (at_ == end_) return false;
      const unsigned char c = *at_;
      if (c == '"') break;
      if (c < 0x20) return false;  // NUL and controls: the engine decides
      if (c >= 0x80 && cp936_) {
        // A lead byte takes the next whatever it is, as the converter does.
        const bool lead = c >= 0x81 && c <= 0xFE;
        if (lead && end_ - at_ < 2) return false;
        if (!RoundTrips(c, lead ? at_[1] : 0)) return false;
        at_ += lead ? 2 : 1;
        continue;
      }
      if (c == '\\') {
        escaped = true;
        if (end_ - at_ < 2) return false;
        const unsigned char escape = at_[1];
        if (escape == 'u') {
          if (end_ - at_ < 6) return false;
          for (int i = 2; i < 6; ++i) {
            if (HexValue(at_[i]) < 0) return false;
          }
          at_ += 6;
          continue;
        }
        if (escape != '"' && escape != '\\' && escape != '/' && escape != 'b' && escape != 'f' && escape != 'n' &&
            escape != 'r' && escape != 't') {
          return false;
        }
        at_ += 2;
        continue;
      }
      ++at_;
    }
    Entry& entry = index_.nodes_[node];
    entry.second = Offset();
    entry.escaped = escaped;
    ++at_;  // the closing quote
    Close(node);
    return true;
  }

  bool Object(int depth) {
    if (depth > kDepthLimit) return false;
    const Node node = Add(Kind::kObject);
    ++at_;
    SkipWhite();
    std::uint32_t members = 0;
    if (at_ != end_ && *at_ == '}') {
      ++at_;
    } else {
      for (;;) {
        SkipWhite();
        if (at_ == end_ || *at_ != '"' || !String()) return false;
        SkipWhite();
        if (at_ == end_ || *at_ != ':') return false;
        ++at_;
        SkipWhite();
        if (!Value(depth)) return false;
        ++members;
        SkipWhite();
        if (at_ == end_) return false;
        if (*at_ == '}') {
          ++at_;
          break;
        }
        if (*at_ != ',') return false;
        ++at_;
      }
    }
    index_.nodes_[node].first = members;
    Close(node);
    return true;
  }

  bool Array(int depth) {
    if (depth > kDepthLimit) return false;
    const Node node = Add(Kind::kArray);
    ++at_;
    SkipWhite();
    const std::size_t mark = scratch_.size();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
    } else {
      for (;;) {
        SkipWhite();
        scratch_.push_back(static_cast<Node>(index_.nodes_.size()));
        if (!Value(depth)) return false;
        SkipWhite();
        if (at_ == end_) return false;
        if (*at_ == ']') {
          ++at_;
          break;
        }
        if (*at_ != ',') return false;
        ++at_;
      }
    }
    Entry& entry = index_.nodes_[node];
    entry.first = static_cast<std::uint32_t>(scratch_.size() - mark);
    entry.second = static_cast<std::uint32_t>(index_.elements_.size());
    index_.elements_.insert(index_.elements_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark),
                            scratch_.end());
    scratch_.resize(mark);
    Close(node);
    return true;
  }

  JsonIndex& index_;
  const bool cp936_;
  const std::array<bool, 256>& plain_in_string_;
  const unsigned char* const begin_;
  const unsigned char* at_;
  const unsigned char* const end_;
  std::vector<Node> scratch_;  // the elements of the arrays being read, innermost last
};

std::optional<JsonIndex> JsonIndex::Build(std::string& text, Encoding encoding) {
  // Offsets are 32 bits; an index must also leave room for its node count.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return std::nullopt;
  JsonIndex index;
  index.encoding_ = encoding;
  index.text_.swap(text);
  // About one value per 24 bytes in a catalogue; a guess saves regrowing.
  index.nodes_.reserve(index.text_.size() / 24 + 1);
  Reader reader(index);
  if (!reader.Document()) {
    text.swap(index.text_);
    return std::nullopt;
  }
  if (index.nodes_.capacity() > index.nodes_.size() + index.nodes_.size() / 4) index.nodes_.shrink_to_fit();
  return index;
}

std::string_view JsonIndex::Literal(Node node) const {
  const Entry& entry = nodes_[node];
  return std::string_view(text_).substr(entry.first, entry.second - entry.first);
}

std::string JsonIndex::StringValue(Node node) const {
  const Entry& entry = nodes_[node];
  const std::string_view raw = std::string_view(text_).substr(entry.first, entry.second - entry.first);
  // A string begins a run of the converter's: converted alone, it reads as in the whole.
  if (encoding_ == Encoding::kCodePage936) {
    const std::string engine = Cesu8FromCp936(raw);
    return entry.escaped ? Decode(engine) : engine;
  }
  return entry.escaped ? Decode(raw) : std::string(raw);
}

std::optional<std::string_view> JsonIndex::Cp936Value(Node node) const {
  const Entry& entry = nodes_[node];
  if (encoding_ != Encoding::kCodePage936 || entry.escaped) return std::nullopt;
  return std::string_view(text_).substr(entry.first, entry.second - entry.first);
}

std::string JsonIndex::TakeEngineText() {
  std::string text = encoding_ == Encoding::kCodePage936 ? Cesu8FromCp936(text_) : std::move(text_);
  *this = JsonIndex();
  return text;
}

std::optional<JsonIndex::Node> JsonIndex::Element(Node array, std::uint32_t index) const {
  const Entry& entry = nodes_[array];
  if (index >= entry.first) return std::nullopt;
  return elements_[entry.second + index];
}

// `name` is ASCII, which reads alike in either encoding.
bool JsonIndex::KeyIs(Node key, std::string_view name) const {
  const Entry& entry = nodes_[key];
  const std::string_view raw = std::string_view(text_).substr(entry.first, entry.second - entry.first);
  if (!entry.escaped) return raw == name;
  return StringValue(key) == name;
}

std::optional<JsonIndex::Node> JsonIndex::Member(Node object, std::string_view name) const {
  const Entry& entry = nodes_[object];
  if (entry.first > kScannedMembers) {
    const auto& table = MemberTable(object);
    const auto found = table.find(std::string(name));
    if (found == table.end()) return std::nullopt;
    return found->second;
  }
  std::optional<Node> value;
  Node key = object + 1;
  for (std::uint32_t i = 0; i < entry.first; ++i) {
    if (KeyIs(key, name)) value = key + 1;  // the last of the name wins
    key = nodes_[key + 1].next;
  }
  return value;
}

const std::unordered_map<std::string, JsonIndex::Node>& JsonIndex::MemberTable(Node object) const {
  auto& table = member_tables_[object];
  if (!table.empty() || nodes_[object].first == 0) return table;
  Node key = object + 1;
  for (std::uint32_t i = 0; i < nodes_[object].first; ++i) {
    table.insert_or_assign(StringValue(key), key + 1);
    key = nodes_[key + 1].next;
  }
  return table;
}

std::uint32_t JsonIndex::DistinctMembers(Node object) const {
  const Entry& entry = nodes_[object];
  if (entry.first > kScannedMembers) return static_cast<std::uint32_t>(MemberTable(object).size());
  std::unordered_set<std::string> names;
  Node key = object + 1;
  for (std::uint32_t i = 0; i < entry.first; ++i) {
    names.insert(StringValue(key));
    key = nodes_[key + 1].next;
  }
  return static_cast<std::uint32_t>(names.size());
}

}  // namespace zl
