#pragma once
// Addresses that come from the catalogue reach the network and the browser only
// when they are web addresses: a remote catalogue must never make the program
// open a local file (file://) or run a script (javascript:).

#include <string_view>

namespace zl {

// True when the address begins with http:// or https://, in any letter case.
bool IsWebAddress(std::string_view address);

}  // namespace zl
