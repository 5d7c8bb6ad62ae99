#include "web/connection_share.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

namespace zl {
namespace {

// Enough for the catalogue's server and a picture server or two; each idle
// handle holds at most one live connection of ours.
constexpr std::size_t kMaxIdleHandles = 4;

// The process's share of name look-ups and TLS sessions, one lock per kind of
// data as libcurl asks. Made once, never freed: handles may use it to the exit.
class Share {
 public:
  explicit Share(const CurlLibrary& api) : handle_(api.share_init()) {
    if (handle_ == nullptr) return;
    const bool set = api.share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Lock) == CURLSHE_OK &&
                     api.share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Unlock) == CURLSHE_OK &&
                     api.share_setopt(handle_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                     api.share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                     api.share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    // A share without its locks must not be used from several threads.
    if (!set) handle_ = nullptr;
  }
  CURLSH* get() const { return handle_; }

 private:
  std::mutex& MutexFor(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return mutexes_[index < mutexes_.size() ? index : 0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Share*>(self)->MutexFor(data).unlock(); }

  CURLSH* handle_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CURLSH* ProcessShare(const CurlLibrary& api) {
  static Share* const share = new Share(api);
  return share->get();
}

struct IdleHandle {
  CURL* handle;
  std::string key;
};

// Oldest first.
class IdlePool {
 public:
  CURL* Take(std::string_view key) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if (it->key == key) {
        CURL* handle = it->handle;
        idle_.erase(std::next(it).base());
        return handle;
      }
    }
    return nullptr;
  }
  // The handles that no longer fit, for the caller to clean up outside the lock.
  std::vector<CURL*> Give(CURL* handle, std::string key) {
    std::vector<CURL*> dropped;
    std::lock_guard lock(mutex_);
    idle_.push_back({handle, std::move(key)});
    while (idle_.size() > kMaxIdleHandles) {
      dropped.push_back(idle_.front().handle);
      idle_.erase(idle_.begin());
    }
    return dropped;
  }

 private:
  std::mutex mutex_;
  std::vector<IdleHandle> idle_;
};

IdlePool& Pool() {
  static IdlePool* const pool = new IdlePool;
  return *pool;
}

// The proxies known to take Basic, by "PROXY as USER". A handful at most.
class BasicLogins {
 public:
  bool Known(std::string_view key) {
    std::lock_guard lock(mutex_);
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
  }
  void Remember(std::string key, bool basic) {
    std::lock_guard lock(mutex_);
    const auto at = std::find(keys_.begin(), keys_.end(), key);
    if (basic && at == keys_.end()) keys_.push_back(std::move(key));
    if (!basic && at != keys_.end()) keys_.erase(at);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> keys_;
};

BasicLogins& Logins() {
  static BasicLogins* const logins = new BasicLogins;
  return *logins;
}

}  // namespace

bool KnownBasicProxyLogin(std::string_view key) { return Logins().Known(key); }

void RememberBasicProxyLogin(std::string key, bool basic) { Logins().Remember(std::move(key), basic); }

std::string OriginOf(std::string_view url) {
  std::string lower(url);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest(lower);
  std::string_view scheme;
  for (std::string_view known : {"http://", "https://"}) {
    if (rest.starts_with(known)) scheme = known;
  }
  if (scheme.empty()) return {};
  rest.remove_prefix(scheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in the address are not part of the server.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  const bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  std::string origin(scheme);
  origin += authority;
  if (!has_port) origin += scheme == "https://" ? ":443" : ":80";
  return origin;
}

CURL* TakeHandle(const CurlLibrary& api) {
  if (CURL* idle = Pool().Take("")) return idle;
  CURL* handle = api.easy_init();
  if (handle == nullptr) return nullptr;
  // Kept across easy_reset, so set once per handle.
  if (CURLSH* share = ProcessShare(api)) api.easy_setopt(handle, CURLOPT_SHARE, share);
  return handle;
}

CURL* TakeIdleHandleFor(std::string_view key) { return key.empty() ? nullptr : Pool().Take(key); }

void GiveBackHandle(const CurlLibrary& api, CURL* handle, std::string key) {
  if (handle == nullptr) return;
  // Its callbacks point into the request object that is going; the reset drops
  // them and keeps the connections and the share.
  api.easy_reset(handle);
  for (CURL* dropped : Pool().Give(handle, std::move(key))) api.easy_cleanup(dropped);
}

}  // namespace zl
