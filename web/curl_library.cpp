#include "web/curl_library.h"

#include "platform/diagnostic.h"

#include <dlfcn.h>

#include <csignal>

namespace zl {
namespace {

// libcurl and the libraries it brings resolve their symbols among themselves
// first. By default every symbol is looked up through the libraries already
// loaded, which in this process means all of GTK's; that made opening libcurl
// take a third longer. The sanitizers need to see every call into the C
// library, so their builds keep the default lookup.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOwnSymbolsFirst = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kOwnSymbolsFirst = 0;
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const CurlLibrary* Open() {
  // The soname libcurl4 installs; never closed, as handles may live to the exit.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | kOwnSymbolsFirst);
  if (library == nullptr) {
    PrintDiagnostic(std::string("cannot open libcurl: ") + dlerror());
    return nullptr;
  }
  static CurlLibrary curl;
  CURLcode (*global_init)(long) = nullptr;
  const bool found =
      Find(library, "curl_global_init", global_init) && Find(library, "curl_easy_init", curl.easy_init) &&
      Find(library, "curl_easy_cleanup", curl.easy_cleanup) && Find(library, "curl_easy_reset", curl.easy_reset) &&
      Find(library, "curl_easy_setopt", curl.easy_setopt) && Find(library, "curl_easy_getinfo", curl.easy_getinfo) &&
      Find(library, "curl_easy_perform", curl.easy_perform) &&
      Find(library, "curl_easy_strerror", curl.easy_strerror) &&
      Find(library, "curl_slist_append", curl.slist_append) &&
      Find(library, "curl_slist_free_all", curl.slist_free_all) && Find(library, "curl_share_init", curl.share_init) &&
      Find(library, "curl_share_setopt", curl.share_setopt);
  // This libcurl initialises safely while other threads run.
  if (!found || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    PrintDiagnostic("cannot initialise libcurl");
    return nullptr;
  }
  // Requests run without signals (many threads); a server that closes the
  // connection while we write must then not end the program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return &curl;
}

}  // namespace

const CurlLibrary* OpenCurl() {
  static const CurlLibrary* const curl = Open();
  return curl;
}

}  // namespace zl
