// The limits a request object shares with others (one body budget) and the
// libcurl settings its safety rules rest on, refused as an older libcurl would.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <string>
#include <vector>

#include "web/curl_library.h"
#include "web/http_request.h"
#include "web/web_request.h"
#include "tests/web/web_test_support.h"

namespace zl {
namespace {

TEST(BodyBudget, TakesOnlyWhatFitsAndGetsBackWhatWasGiven) {
  BodyBudget budget(100);
  EXPECT_TRUE(budget.Take(60));
  EXPECT_FALSE(budget.Take(41));
  EXPECT_EQ(budget.in_use(), 60u);
  EXPECT_TRUE(budget.Take(40));
  EXPECT_FALSE(budget.Take(1));
  budget.Give(60);
  EXPECT_EQ(budget.in_use(), 40u);
  EXPECT_TRUE(budget.Take(60));
}

// Two requests share a budget that holds one body but not two: the second fails
// while the first body is held, and succeeds once it has been handed on.
TEST(HttpRequest, BodiesSharingABudgetStayWithinIt) {
  for (const char* path : {"/_body?size=6000", "/_stream?size=6000"}) {
    const auto budget = std::make_shared<BodyBudget>(9000);
    const RequestObject first = HttpRequest::Create();
    const RequestObject second = HttpRequest::Create();
    ASSERT_TRUE(first && second);
    first->SetBodyBudget(budget);
    second->SetBodyBudget(budget);
    ASSERT_TRUE(first->Open("GET", Server().Url(path)));
    ASSERT_TRUE(first->Send()) << first->FailureText();
    EXPECT_EQ(first->ResponseBody().size(), 6000u);
    EXPECT_GE(budget->in_use(), 6000u) << path;

    ASSERT_TRUE(second->Open("GET", Server().Url(path)));
    EXPECT_FALSE(second->Send()) << path;
    EXPECT_EQ(second->LastFailure(), SendFailure::kTooLarge);
    EXPECT_NE(second->FailureText().find("budget"), std::string::npos) << second->FailureText();
    EXPECT_TRUE(second->ResponseBody().empty());

    EXPECT_EQ(first->TakeResponseBody().size(), 6000u);
    EXPECT_EQ(budget->in_use(), 0u) << path;
    ASSERT_TRUE(second->Open("GET", Server().Url(path)));
    EXPECT_TRUE(second->Send()) << second->FailureText();
    EXPECT_EQ(second->ResponseBody().size(), 6000u);
  }
}

// A request that failed, or its object gone, gives its share back.
TEST(HttpRequest, AFailedOrEndedRequestGivesItsBudgetBack) {
  const auto budget = std::make_shared<BodyBudget>(1 << 20);
  {
    const RequestObject r = HttpRequest::Create();
    ASSERT_TRUE(r);
    r->SetBodyBudget(budget);
    ASSERT_TRUE(r->SetMaxResponseBody(4096));
    ASSERT_TRUE(r->Open("GET", Server().Url("/_stream?size=5000")));
    EXPECT_FALSE(r->Send());
    EXPECT_EQ(budget->in_use(), 0u);
    ASSERT_TRUE(r->Open("GET", Server().Url("/_body?size=3000")));
    ASSERT_TRUE(r->Send());
    EXPECT_GE(budget->in_use(), 3000u);
  }
  EXPECT_EQ(budget->in_use(), 0u);
}

// libcurl as an older one behaves: one option refused, the rest passed on.
const CurlLibrary* real_curl = nullptr;
int refused_option = 0;
int performed = 0;

CURLcode RefusingSetopt(CURL* curl, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode result = CURLE_UNKNOWN_OPTION;
  if (option == refused_option) {
    // Refused, as a libcurl that does not know the option answers.
  } else if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real_curl->easy_setopt(curl, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = real_curl->easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    result = real_curl->easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode CountingPerform(CURL* curl) {
  ++performed;
  return real_curl->easy_perform(curl);
}

TEST(HttpRequest, ARefusedRuleFailsTheRequestBeforeItGoesOut) {
  real_curl = OpenCurl();
  ASSERT_NE(real_curl, nullptr);
  CurlLibrary older = *real_curl;
  older.easy_setopt = &RefusingSetopt;
  older.easy_perform = &CountingPerform;
  struct Case {
    CURLoption option;
    const char* named;  // in the failure text
  };
  const Case cases[] = {
      {CURLOPT_PROTOCOLS_STR, "protocols"},
      {CURLOPT_REDIR_PROTOCOLS_STR, "redirects"},
      {CURLOPT_SSL_VERIFYPEER, "certificate check"},
      {CURLOPT_SSL_VERIFYHOST, "host name check"},
      {CURLOPT_MAXFILESIZE_LARGE, "body cap"},
      {CURLOPT_MAXREDIRS, "redirect bound"},
      {CURLOPT_PROXY, "proxy chosen"},
  };
  for (const Case& c : cases) {
    refused_option = c.option;
    performed = 0;
    const RequestObject r = HttpRequest::Create(older);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->Open("GET", Server().Url("/_body?text=ok")));
    EXPECT_FALSE(r->Send()) << c.named;
    EXPECT_EQ(r->LastFailure(), SendFailure::kRefused) << c.named;
    EXPECT_NE(r->FailureText().find(c.named), std::string::npos) << r->FailureText();
    EXPECT_EQ(performed, 0) << c.named << ": the request went out";
    EXPECT_EQ(r->Status(), 0);
  }
  // With nothing refused the same functions make the request.
  refused_option = 0;
  performed = 0;
  const RequestObject r = HttpRequest::Create(older);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Open("GET", Server().Url("/_body?text=ok")));
  EXPECT_TRUE(r->Send()) << r->FailureText();
  EXPECT_EQ(performed, 1);
  EXPECT_EQ(r->Status(), 200);
}

// libcurl as a client that trusts the test server's own certificate: its CA
// file is given just before each transfer, every other setting as the request
// object made it (the certificate checks stay on).
const char* trusted_certificate = nullptr;

CURLcode TrustingPerform(CURL* curl) {
  real_curl->easy_setopt(curl, CURLOPT_CAINFO, trusted_certificate);
  return real_curl->easy_perform(curl);
}

std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[u >> 4];
      escaped += kHex[u & 0x0F];
    }
  }
  return escaped;
}

// Once on https, a catalogue or picture request never steps back to plain http,
// whichever redirect takes it there and however many hops before: the address
// is not followed and the plain listener never sees the request.
TEST(HttpRequest, AnHttpsRequestIsNeverRedirectedToPlainHttp) {
  real_curl = OpenCurl();
  ASSERT_NE(real_curl, nullptr);
  TestServer tls({.tls = true});
  trusted_certificate = tls.CertificateFile().c_str();
  CurlLibrary trusting = *real_curl;
  trusting.easy_perform = &TrustingPerform;

  const auto redirect = [](const std::string& from, int code, const std::string& to) {
    return from + "/_redirect?code=" + std::to_string(code) + "&to=" + Escaped(to);
  };
  const std::string http = tls.Url("");
  const std::string https = tls.HttpsUrl("");
  struct Case {
    std::string what;
    std::string address;
    bool followed;
  };
  std::vector<Case> cases;
  for (const int code : {301, 302, 303, 307, 308}) {
    cases.push_back({"https to http, " + std::to_string(code), redirect(https, code, http + "/_echo"), false});
  }
  cases.push_back({"https to https to http", redirect(https, 302, redirect(https, 302, http + "/_echo")), false});
  cases.push_back({"HTTPS in capitals to http", "HTTPS" + redirect(https, 302, http + "/_echo").substr(5), false});
  // What stays allowed, through the same trusting client.
  cases.push_back({"https to https", redirect(https, 302, https + "/_echo"), true});
  cases.push_back({"http to https", redirect(http, 302, https + "/_echo"), true});
  cases.push_back({"http to http", redirect(http, 302, http + "/_echo"), true});

  const auto echoes = [&] { return std::stoi(AsString(WebRequest({.url = tls.Url("/_count?path=/_echo")}))); };
  for (const Case& c : cases) {
    const int before = echoes();
    const RequestObject r = HttpRequest::Create(trusting);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->Open("GET", c.address)) << c.what;
    const bool sent = r->Send();
    EXPECT_EQ(sent, c.followed) << c.what << ": " << r->FailureText();
    EXPECT_EQ(echoes() - before, c.followed ? 1 : 0) << c.what;
    if (c.followed) {
      EXPECT_EQ(r->Status(), 200) << c.what;
      EXPECT_EQ(Echo(r->ResponseBody()).request_line, "GET /_echo") << c.what;
    } else {
      EXPECT_EQ(r->Status(), 0) << c.what;
      EXPECT_TRUE(r->ResponseBody().empty()) << c.what;
    }
  }
}

// A certificate trusted but made out for another host is refused: the test
// server's names 127.0.0.1, not "localhost", though both reach it.
TEST(HttpRequest, ACertificateForAnotherHostIsRefused) {
  real_curl = OpenCurl();
  ASSERT_NE(real_curl, nullptr);
  TestServer tls({.tls = true});
  trusted_certificate = tls.CertificateFile().c_str();
  CurlLibrary trusting = *real_curl;
  trusting.easy_perform = &TrustingPerform;
  const std::string port = std::to_string(tls.HttpsPort());
  struct Case {
    std::string address;
    bool sent;
  };
  const Case cases[] = {{"https://127.0.0.1:" + port + "/_body?text=ok", true},
                        {"https://localhost:" + port + "/_body?text=ok", false}};
  for (const Case& c : cases) {
    const RequestObject r = HttpRequest::Create(trusting);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->Open("GET", c.address));
    EXPECT_EQ(r->Send(), c.sent) << c.address << ": " << r->FailureText();
    if (c.sent) {
      EXPECT_EQ(AsString(r->ResponseBody()), "ok");
    } else {
      EXPECT_EQ(r->LastTrouble(), TransportTrouble::kCertificate) << r->FailureText();
    }
  }
}

}  // namespace
}  // namespace zl
