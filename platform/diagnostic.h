#pragma once
// The program's one channel to standard error: a maker who runs the program from
// a terminal reads why something did not work. Header-only, so that the
// separately loaded downloads module writes through it too.

#include <unistd.h>

#include <string>
#include <string_view>

namespace zl {

// Writes "zhulan-preview: MESSAGE" and a line break to standard error in one
// write, so that lines from different threads never interleave. MESSAGE is UTF-8.
inline void PrintDiagnostic(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 17);
  line.append("zhulan-preview: ").append(message).push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;  // nowhere to say it: nothing else to do
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace zl
