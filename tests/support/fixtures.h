#pragma once
// The files the tests and benchmarks read: the picture fixtures of
// tests/fixtures/pictures and any other file a test names.

#include <filesystem>
#include <string_view>

#include "platform/text/text.h"

namespace zl {

// The path of a picture fixture; the folder itself for an empty name.
std::filesystem::path PictureFixturePath(std::string_view name = {});

// The whole file. Throws std::runtime_error when it cannot be read, so that a
// misspelt fixture fails its test instead of giving the empty bytes that many
// tests expect of a picture nothing can show.
Bytes ReadFileBytes(const std::filesystem::path& path);

// ReadFileBytes of a picture fixture.
Bytes ReadPictureFixture(std::string_view name);

}  // namespace zl
