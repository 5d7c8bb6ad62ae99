#pragma once
// Where a download's data waits until it is judged whole: a folder of the
// download's own, made beside the chosen name under a name nothing held, so
// that no file or link of the user's can be in the way. Everything after the
// folder is made goes through descriptors of the chosen folder and of the
// download's own folder, never through a path a planted link could redirect.
// Plain POSIX calls, no display.

#include <functional>
#include <memory>
#include <string>

namespace zl::gtk {

class PartialPlace {
 public:
  // The tail of the folder's name for one attempt: 8 letters or digits. The
  // program draws them at random; tests give their own to plant things there.
  using TagSource = std::function<std::string(int attempt)>;
  static std::string RandomTag(int attempt);

  // Opens the folder of `chosen`, clears what a killed earlier run of the
  // program provably left there (see RemoveLeftovers) and makes the download's
  // own folder in it. Null with `error` set when the folder cannot be used.
  static std::unique_ptr<PartialPlace> Make(const std::string& chosen, std::string* error,
                                            const TagSource& tags = RandomTag);
  ~PartialPlace();
  PartialPlace(const PartialPlace&) = delete;
  PartialPlace& operator=(const PartialPlace&) = delete;

  // The path the transfer writes to (WebKit puts its ".wkdownload" beside it,
  // in the same own folder).
  const std::string& data_path() const { return data_path_; }
  // The own folder's name in the chosen folder.
  const std::string& own_name() const { return own_name_; }

  // Flushes the data and its folder, gives the data the chosen name (replacing
  // what is there, a link itself and never what it points to) and flushes the
  // chosen folder. False with `error` set when the data is not a regular file
  // of the own folder or a step fails; the chosen name is untouched then.
  bool Commit(std::string* error);
  // Removes the own folder and what the transfer put in it. Safe to repeat.
  void Discard();

  // Removes, from the folder open at `folder_fd`, the own folders of downloads
  // that no running program holds (their lock is free) and that hold only
  // what a transfer writes: regular files named for partial data. Anything
  // else, or a folder not owned by this user with mode 0700, is left alone.
  static void RemoveLeftovers(int folder_fd);

 private:
  PartialPlace() = default;

  int folder_fd_ = -1;  // the chosen folder
  int own_fd_ = -1;     // the download's own folder, locked while this lives
  std::string own_name_;
  std::string data_name_;
  std::string chosen_name_;
  std::string data_path_;
  unsigned long long own_device_ = 0;
  unsigned long long own_inode_ = 0;
};

}  // namespace zl::gtk
