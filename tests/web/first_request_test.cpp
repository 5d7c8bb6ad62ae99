// A program of its own: libcurl must not have been opened before these run, so
// that the threads below race to open it.

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"
#include "web/web_request.h"

namespace zl {
namespace {

TEST(FirstRequest, LibcurlIsOpenedByTheFirstRequestsEvenWhenTheyRace) {
  // Not linked in: the program must start without it.
  EXPECT_EQ(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);

  TestServer server;
  const std::string url = server.Url("/_body?size=1000");
  constexpr int kThreads = 8;
  std::vector<std::size_t> sizes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { sizes[static_cast<std::size_t>(t)] = WebRequest({.url = url}).size(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(sizes[static_cast<std::size_t>(t)], 1000u) << "thread " << t;

  void* opened = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(opened, nullptr);
  if (opened) dlclose(opened);
}

}  // namespace
}  // namespace zl
