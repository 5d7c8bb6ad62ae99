#pragma once
// A realistic catalogue of Chinese product entries for the benchmarks, and the
// floor its readers are measured against: Duktape's own JSON.parse of the UTF-8
// text and a walk of the same four fields through its C API.

#include <string>
#include <vector>

#include "platform/text/text.h"

namespace zl::bench {

struct Entry {
  std::string name, url, img, desc;
};

// The catalogue of `entries` entries in UTF-8, as the server sends it.
const std::string& CatalogueUtf8(int entries);
// The same in code page 936, as the loader holds it after converting.
const Text& CatalogueCp936(int entries);

// The floor: parse and walk with no script texts and no code page conversion.
std::vector<Entry> ReadCatalogueFloor(const std::string& utf8);

}  // namespace zl::bench
