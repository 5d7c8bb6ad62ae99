#include "platform/text/web_address.h"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(IsWebAddress, OnlyHttpAndHttps) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8936/files/notes.zip", true},
      {"https://example.test/a.zip", true},
      {"HTTP://EXAMPLE.TEST/", true},
      {"file:///usr/bin/true", false},
      {"javascript:alert(1)", false},
      {"ftp://example.test/a.zip", false},
      {"", false},
      {"http:/", false},
      {" http://example.test/", false},
      {"//example.test/a.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

}  // namespace
}  // namespace zl
