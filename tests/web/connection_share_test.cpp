// Requests of the process share connections; what goes over them stays bounded.

#include "web/connection_share.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/web/web_test_support.h"
#include "web/http_request.h"
#include "web/web_request.h"

namespace zl {
namespace {

namespace fs = std::filesystem;

std::string PeerPort(TestServer& server) { return AsString(WebRequest({.url = server.Url("/_peer")})); }

TEST(ConnectionShare, OriginNamesSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://Example.COM/a/b?c", "http://example.com:80"},
      {"https://example.com", "https://example.com:443"},
      {"https://example.com:8443/x", "https://example.com:8443"},
      {"http://user:pw@host:81/", "http://host:81"},
      {"http://[::1]/x", "http://[::1]:80"},
      {"http://[::1]:8080#f", "http://[::1]:8080"},
      {"ftp://example.com/", ""},
      {"http:///path", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(OriginOf(url), origin) << url;
}

TEST(ConnectionShare, RequestsOneAfterAnotherUseOneConnectionPerServer) {
  TestServer other;
  const std::string first = PeerPort(Server());
  ASSERT_FALSE(first.empty());
  // Another server between them takes a connection of its own and leaves the
  // first one's open.
  const std::string other_first = PeerPort(other);
  EXPECT_EQ(PeerPort(Server()), first);
  EXPECT_EQ(PeerPort(other), other_first);
  // A request through a given object, too.
  const RequestObject object = HttpRequest::Create();
  EXPECT_EQ(AsString(WebRequest({.url = Server().Url("/_peer"), .request_object = object})), first);
}

TEST(ConnectionShare, AnAbandonedTransferLeavesNoBrokenConnectionBehind) {
  const RequestObject object = HttpRequest::Create();
  ASSERT_TRUE(object);
  int pieces = 0;
  object->SetStillWanted([&pieces] { return ++pieces < 3; });
  ASSERT_TRUE(object->Open("GET", Server().Url("/_stream?size=" + std::to_string(std::size_t{1} << 30))));
  EXPECT_FALSE(object->Send());
  EXPECT_EQ(object->LastFailure(), SendFailure::kUnwanted);
  // The next request on the same object, and a new one, are answered in full.
  ASSERT_TRUE(object->Open("GET", Server().Url("/_body?size=100000")));
  object->SetStillWanted({});
  ASSERT_TRUE(object->Send());
  EXPECT_EQ(object->ResponseBody().size(), 100000u);
  EXPECT_FALSE(PeerPort(Server()).empty());
}

class EncodedBodyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("zl-encoded-" + std::to_string(::getpid())));
    fs::create_directories(*root_);
    std::ofstream(*root_ / "zeros.bin", std::ios::binary).write(std::string(kSize, '\0').data(), kSize);
    server_ = new TestServer({.root = root_->string()});
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*root_);
    delete root_;
  }
  static constexpr std::streamsize kSize = 200000;
  static inline fs::path* root_ = nullptr;
  static inline TestServer* server_ = nullptr;
};

TEST_F(EncodedBodyTest, AGzipBodyArrivesDecoded) {
  Text returned_headers;
  const Bytes body = WebRequest({.url = server_->Url("/zeros.bin?gzip=1"), .returned_headers = &returned_headers});
  // The server did compress it: a few hundred bytes went over the wire.
  EXPECT_NE(TextFind(returned_headers, "Content-Encoding: gzip"), -1) << returned_headers;
  EXPECT_EQ(body, Bytes(static_cast<std::size_t>(kSize), 0));
}

TEST_F(EncodedBodyTest, TheBodyBoundCountsDecodedBytes) {
  const RequestObject object = HttpRequest::Create();
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->SetMaxResponseBody(100000));
  ASSERT_TRUE(object->Open("GET", server_->Url("/zeros.bin?gzip=1")));
  EXPECT_FALSE(object->Send());
  EXPECT_EQ(object->LastFailure(), SendFailure::kTooLarge);
  EXPECT_TRUE(object->ResponseBody().empty());
}

}  // namespace
}  // namespace zl
