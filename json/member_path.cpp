#include "json/member_path.h"

#include <algorithm>
#include <iterator>

namespace zl {
namespace {

// Words a script may not take as an identifier, and the literals that read as
// values, in order; a step named so is left to the script, which decides what
// it means.
constexpr std::string_view kReserved[] = {
    "break",   "case",       "catch",     "class",  "const",      "continue",  "debugger", "default", "delete",
    "do",      "else",       "enum",      "export", "extends",    "false",     "finally",  "for",     "function",
    "if",      "implements", "import",    "in",     "instanceof", "interface", "let",      "new",     "null",
    "package", "private",    "protected", "public", "return",     "static",    "super",    "switch",  "this",
    "throw",   "true",       "try",       "typeof", "var",        "void",      "while",    "with",    "yield"};

static_assert(std::is_sorted(std::begin(kReserved), std::end(kReserved)));

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every read asks this of each step, so only the words of the same first letter
// are compared: all are lower-case.
bool IsReserved(std::string_view name) {
  if (name.size() < 2 || name[0] < 'a' || name[0] > 'z') return false;
  const auto first = std::lower_bound(std::begin(kReserved), std::end(kReserved), name.substr(0, 1));
  for (auto word = first; word != std::end(kReserved) && (*word)[0] == name[0]; ++word) {
    if (*word == name) return true;
  }
  return false;
}

}  // namespace

bool MemberPath::NextStep(std::string_view chain, std::size_t& at, Step& step) {
  if (at >= chain.size()) return false;
  if (chain[at] == '.') {
    const std::size_t start = ++at;
    if (at >= chain.size() || !IsIdentifierStart(chain[at])) return false;
    while (at < chain.size() && IsIdentifierPart(chain[at])) ++at;
    step.name = chain.substr(start, at - start);
    return true;
  }
  if (chain[at] != '[') return false;
  const std::size_t start = ++at;
  while (at < chain.size() && IsDigit(chain[at])) ++at;
  const std::size_t digits = at - start;
  // At most nine digits: always an array index. A leading zero would be octal.
  if (digits == 0 || digits > 9 || (digits > 1 && chain[start] == '0')) return false;
  if (at >= chain.size() || chain[at] != ']') return false;
  step.name = {};
  step.index = 0;
  for (std::size_t i = start; i < at; ++i) step.index = step.index * 10 + static_cast<std::uint32_t>(chain[i] - '0');
  ++at;
  return true;
}

std::optional<MemberPath> MemberPath::Of(std::string_view chain) {
  Step step;
  for (std::size_t at = 0; at < chain.size();) {
    if (!NextStep(chain, at, step) || IsReserved(step.name)) return std::nullopt;
  }
  return MemberPath(chain);
}

}  // namespace zl
