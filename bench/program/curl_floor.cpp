// A floor of the whole-program benchmark: fetches the given addresses one
// after another with libcurl and writes one line with the body sizes once
// every body is in, then the number of connections opened.
//
//   program_curl_floor [--one-connection] URL...
//
// By default a fresh easy handle for each address, as the program makes. With
// --one-connection one handle for all of them, so that a later request to the
// same server goes over the connection the first one opened: the least the
// network allows for the catalogue and then its picture.

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  int first_url = 1;
  const bool one_connection = argc > 1 && std::strcmp(argv[1], "--one-connection") == 0;
  if (one_connection) ++first_url;
  if (argc <= first_url) {
    std::fprintf(stderr, "usage: program_curl_floor [--one-connection] URL...\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::string sizes;
  long connections = 0;
  CURL* shared = one_connection ? curl_easy_init() : nullptr;
  for (int i = first_url; i < argc; ++i) {
    std::string body;
    CURL* curl = one_connection ? shared : curl_easy_init();
    if (curl == nullptr) return 1;
    curl_easy_setopt(curl, CURLOPT_URL, argv[i]);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    long opened = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
    connections += opened;
    if (!one_connection) curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200 || body.empty()) {
      std::fprintf(stderr, "program_curl_floor: %s: %s, status %ld\n", argv[i], curl_easy_strerror(result), status);
      return 1;
    }
    sizes += (i > first_url ? " " : "") + std::to_string(body.size());
  }
  std::printf("%s %ld\n", sizes.c_str(), connections);
  std::fflush(stdout);
  if (shared != nullptr) curl_easy_cleanup(shared);
  curl_global_cleanup();
  return 0;
}
