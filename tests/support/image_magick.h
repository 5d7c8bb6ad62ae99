#pragma once
// Pictures made on the fly with ImageMagick, for tests with or without a display.

#include <string>

namespace zl {

// What ImageMagick's convert writes to its output for these arguments, which
// end with the output format, as in "xc:red gif:-"; empty when it fails.
std::string Convert(const std::string& arguments);

}  // namespace zl
