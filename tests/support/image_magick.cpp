/*
 * Runs ImageMagick's convert through a shell pipe and collects its standard output as raw bytes,
 * with its error messages discarded.
 */
#include "tests/support/image_magick.h"

#include <cstdio>

namespace zl {

std::string Convert(const std::string& arguments) {
  std::string bytes;
  FILE* pipe = popen(("/usr/bin/convert " + arguments + " 2>/dev/null").c_str(), "r");
  if (!pipe) return bytes;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) bytes.append(buffer, got);
  pclose(pipe);
  return bytes;
}

}  // namespace zl
