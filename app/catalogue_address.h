#pragma once
// The one fixed setting: where the catalogue document lives. Chosen when the
// program is built.

#include "platform/text/text.h"

namespace zl {

Text CatalogueAddress();

}  // namespace zl
