#pragma once
// Runs a program as a fresh process, for what GLib makes once per process.

#include <chrono>

namespace zl {

// Starts `program` (no arguments) with `environment` and waits for it: its exit
// status (128 + signal when killed), -1 when it had not ended within `bound`
// (it is then killed), -2 when it could not be started.
int RunBounded(const char* program, char** environment, std::chrono::milliseconds bound);

}  // namespace zl
