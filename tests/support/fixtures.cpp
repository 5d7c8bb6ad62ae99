#include "tests/support/fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zl {

std::filesystem::path PictureFixturePath(std::string_view name) {
  const std::filesystem::path folder = ZL_PICTURE_FIXTURES;
  return name.empty() ? folder : folder / name;
}

Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read all of " + path.string());
  return bytes;
}

Bytes ReadPictureFixture(std::string_view name) { return ReadFileBytes(PictureFixturePath(name)); }

}  // namespace zl
