#pragma once
// Starts tests/support/test_server.py on 127.0.0.1 with ephemeral ports for the
// life of the object (see the top of that file for its endpoints).

#include <sys/types.h>

#include <string>

namespace zl {

struct TestServerOptions {
  std::string root{};        // directory to serve files from; empty: none
  bool tls = false;          // also an https listener with a self-signed certificate
  std::string proxy_auth{};  // "user:password": also a forward proxy demanding it
};

class TestServer {
 public:
  // Throws std::runtime_error when the server does not come up within 10 seconds.
  explicit TestServer(const TestServerOptions& options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return http_port_; }
  int HttpsPort() const { return https_port_; }
  int ProxyPort() const { return proxy_port_; }
  // The self-signed certificate of the https listener (PEM file).
  const std::string& CertificateFile() const { return certificate_; }

  // "http://127.0.0.1:PORT" followed by `path`, e.g. Url("/_echo").
  std::string Url(const std::string& path) const;
  std::string HttpsUrl(const std::string& path) const;

 private:
  void Stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
  int proxy_port_ = 0;
  std::string certificate_;
};

}  // namespace zl
