/*
 * Sets up GoogleTest and HTTP before the tests run.
 */
#include <gtest/gtest.h>

#include "web/http_request.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  zl::InitHttp();
  return RUN_ALL_TESTS();
}
