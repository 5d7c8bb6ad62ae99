/*
 * Returns the address the build compiles in; without CATALOGUE_URL compilation stops.
 */
#include "app/catalogue_address.h"

#ifndef CATALOGUE_URL
#error "CATALOGUE_URL must be defined by the build"
#endif

namespace zl {

Text CatalogueAddress() { return CATALOGUE_URL; }

}  // namespace zl
