// A floor of the whole-program benchmark: fetches the given addresses one
// after another with libcurl, a fresh easy handle for each as the program
// makes, and writes one line with the body sizes once every body is in.

#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: program_curl_floor URL...\n");
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::string sizes;
  for (int i = 1; i < argc; ++i) {
    std::string body;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return 1;
    curl_easy_setopt(curl, CURLOPT_URL, argv[i]);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200 || body.empty()) {
      std::fprintf(stderr, "program_curl_floor: %s: %s, status %ld\n", argv[i], curl_easy_strerror(result), status);
      return 1;
    }
    sizes += (i > 1 ? " " : "") + std::to_string(body.size());
  }
  std::printf("%s\n", sizes.c_str());
  std::fflush(stdout);
  curl_global_cleanup();
  return 0;
}
