/*
 * Accepts an address by its scheme prefix alone; what follows the prefix is not examined.
 */
#include "platform/text/web_address.h"

#include <algorithm>
#include <cctype>

namespace zl {
namespace {

// Only the text is folded, so the prefix must already be lower case.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  return StartsWithFolded(address, "http://") || StartsWithFolded(address, "https://");
}

}  // namespace zl
