#include "downloads/partial_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/download_names.h"

namespace zl::gtk {
namespace {

// Tags are drawn at random; this many names taken means something is wrong.
constexpr int kFolderAttempts = 1000;
constexpr std::size_t kTagLength = 8;
constexpr std::string_view kOwnFolderMark = ".part-";
// What a transfer leaves in its own folder: the data under its name, WebKit's
// file beside it and the backup GIO makes when it replaces that.
constexpr std::string_view kDataEndings[] = {".part", ".part.wkdownload", ".part.wkdownload~"};
constexpr std::size_t kMostDataFiles = 3;

std::string Failure(const char* what) { return std::string(what) + std::strerror(errno); }

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ".NAME.part-XXXXXXXX": the shape of an own folder's name.
bool LooksLikeOwnFolder(std::string_view name) {
  if (name.size() < 1 + kOwnFolderMark.size() + kTagLength || name.front() != '.') return false;
  const std::string_view tag = name.substr(name.size() - kTagLength);
  for (char c : tag) {
    if (!IsAlphanumeric(c)) return false;
  }
  return name.substr(name.size() - kTagLength - kOwnFolderMark.size(), kOwnFolderMark.size()) == kOwnFolderMark;
}

// The names in the folder open at `fd`, without "." and "..".
bool ListFolder(int fd, std::vector<std::string>* names) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* folder = ::fdopendir(copy);
  if (!folder) {
    ::close(copy);
    return false;
  }
  ::rewinddir(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  ::closedir(folder);
  return true;
}

// Whether `fd` is a folder of this user's that only its owner may enter.
bool IsPrivateFolder(int fd, struct stat* info) {
  return ::fstat(fd, info) == 0 && S_ISDIR(info->st_mode) && info->st_uid == ::geteuid() &&
         (info->st_mode & 07777) == 0700;
}

// Removes the folder `name` of `folder_fd` if it is still the one seen as `seen`.
void RemoveFolderIfSame(int folder_fd, const std::string& name, const struct stat& seen) {
  struct stat now;
  if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) return;
  ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);  // fails, harmlessly, unless empty
}

}  // namespace

std::string PartialPlace::RandomTag(int) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kTagLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string tag;
  for (unsigned char byte : bytes) tag += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return tag;
}

std::unique_ptr<PartialPlace> PartialPlace::Make(const std::string& chosen, std::string* error, const TagSource& tags) {
  const std::size_t slash = chosen.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : chosen.substr(0, slash);
  const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    *error = "所选的文件名不可用";
    return nullptr;
  }
  std::unique_ptr<PartialPlace> place(new PartialPlace);
  place->chosen_name_ = name;
  place->data_name_ = PartialFileName(name, 1);
  // The chosen folder is what the user chose, links on its way included; from
  // here on every name is looked up in it through this descriptor.
  place->folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place->folder_fd_ < 0) {
    *error = Failure("无法打开所选的文件夹：");
    return nullptr;
  }
  RemoveLeftovers(place->folder_fd_);
  const std::string stem = "." + place->data_name_ + "-";
  for (int attempt = 1; attempt <= kFolderAttempts; ++attempt) {
    const std::string own = stem + tags(attempt);
    // mkdir makes a new folder or fails: it follows no link and reuses nothing.
    if (::mkdirat(place->folder_fd_, own.c_str(), 0700) == 0) {
      place->own_name_ = own;
      break;
    }
    if (errno != EEXIST) {
      *error = Failure("无法在所选的文件夹中写入：");
      return nullptr;
    }
  }
  if (place->own_name_.empty()) {
    *error = "所选的文件夹中找不到可用的临时名称";
    return nullptr;
  }
  place->own_fd_ =
      ::openat(place->folder_fd_, place->own_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (place->own_fd_ < 0 || ::fchmod(place->own_fd_, 0700) != 0 || !IsPrivateFolder(place->own_fd_, &info) ||
      ::flock(place->own_fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = Failure("无法在所选的文件夹中写入：");
    if (place->own_fd_ >= 0) ::close(std::exchange(place->own_fd_, -1));
    return nullptr;  // what is at the name now may not be ours: it stays
  }
  place->own_device_ = info.st_dev;
  place->own_inode_ = info.st_ino;
  place->data_path_ = (folder == "/" ? "" : folder) + "/" + place->own_name_ + "/" + place->data_name_;
  return place;
}

PartialPlace::~PartialPlace() {
  Discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool PartialPlace::Commit(std::string* error) {
  if (own_fd_ < 0) {
    *error = "临时文件已不在";
    return false;
  }
  const int data = ::openat(own_fd_, data_name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (data < 0 || ::fstat(data, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = data < 0 ? Failure("找不到下载的数据：") : "下载的数据不是普通文件";
    if (data >= 0) ::close(data);
    return false;
  }
  // The data, then the folder entry that holds it, reach the disk before the
  // chosen name points at them: a power cut leaves the earlier file or this one.
  const bool flushed = ::fsync(data) == 0 && ::fsync(own_fd_) == 0;
  ::close(data);
  if (!flushed) {
    *error = Failure("无法把数据写到磁盘：");
    return false;
  }
  if (::renameat(own_fd_, data_name_.c_str(), folder_fd_, chosen_name_.c_str()) != 0) {
    *error = Failure("无法保存为所选的文件名：");
    return false;
  }
  ::fsync(folder_fd_);  // the new name itself; the data is whole whatever this says
  return true;
}

void PartialPlace::Discard() {
  if (own_fd_ < 0) return;
  std::vector<std::string> names;
  ListFolder(own_fd_, &names);
  for (const std::string& name : names) ::unlinkat(own_fd_, name.c_str(), 0);
  struct stat seen {};
  seen.st_dev = static_cast<dev_t>(own_device_);
  seen.st_ino = static_cast<ino_t>(own_inode_);
  RemoveFolderIfSame(folder_fd_, own_name_, seen);
  ::close(std::exchange(own_fd_, -1));  // and with it the lock
}

void PartialPlace::RemoveLeftovers(int folder_fd) {
  std::vector<std::string> names;
  if (!ListFolder(folder_fd, &names)) return;
  for (const std::string& name : names) {
    if (!LooksLikeOwnFolder(name)) continue;
    const int own = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own < 0) continue;
    struct stat info;
    // A running download holds its folder's lock; a killed one's went with it.
    if (!IsPrivateFolder(own, &info) || ::flock(own, LOCK_EX | LOCK_NB) != 0) {
      ::close(own);
      continue;
    }
    std::vector<std::string> inside;
    bool ours = ListFolder(own, &inside) && inside.size() <= kMostDataFiles;
    for (const std::string& entry : inside) {
      struct stat file;
      bool named = false;
      for (std::string_view ending : kDataEndings) named = named || EndsWith(entry, ending);
      ours = ours && named && ::fstatat(own, entry.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
             file.st_nlink == 1 && file.st_uid == ::geteuid();
    }
    if (ours) {
      for (const std::string& entry : inside) ::unlinkat(own, entry.c_str(), 0);
      RemoveFolderIfSame(folder_fd, name, info);
    }
    ::close(own);
  }
}

}  // namespace zl::gtk
