#pragma once
// libcurl, opened on the first request instead of at program start: it and the
// libraries it brings (TLS, Kerberos, LDAP, SSH, IDN ...) add about 15 ms to
// every start-up here, before the first window can show.

#include <curl/curl.h>

namespace zl {

// The libcurl functions the request object uses.
struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
};

// Opens libcurl and initialises it for the whole process, once, from any
// thread; null when it cannot be opened or initialised.
const CurlLibrary* OpenCurl();

}  // namespace zl
