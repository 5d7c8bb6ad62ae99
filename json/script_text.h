#pragma once
// A script text on its way into the engine. It is put together from code-page-936
// pieces and held as UTF-8, the form the engine reads, so that nothing can reach
// the engine without crossing the code page border.

#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace zl {

class ScriptText {
 public:
  ScriptText() = default;

  // A piece of script placed as it stands.
  ScriptText& Code(std::string_view piece);
  // A text that the caller has put between single quotes: it becomes exactly that
  // string. Backslashes are doubled, quotes get a backslash, CR and LF become \r
  // and \n, and U+2028 and U+2029, line ends to the engine, become \u2028 and \u2029.
  ScriptText& Escaped(std::string_view text);

  const std::string& Utf8() const { return utf8_; }

 private:
  std::string utf8_;
};

}  // namespace zl
