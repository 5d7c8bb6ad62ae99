// Where a download's data waits: whatever the chosen folder holds at the names
// the program may use (links to anywhere, dangling or not, files and folders
// of the user's, names taken by the hundred), only what the download made
// itself is written or removed, and the chosen name ends up a regular file.

#include "downloads/partial_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "downloads/download_names.h"

namespace zl::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kChosen[] = "setup.exe";
constexpr char kData[] = "the new download, whole\n";
constexpr char kUsers[] = "a file of the user's\n";
constexpr char kOutside[] = "a file outside the chosen folder\n";

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What one name holds, as lstat sees it, for comparing before and after.
std::string Describe(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISDIR(info.st_mode)) return "folder";
  return "file: " + ReadAll(path);
}

// Every name under `root`, with what it holds, links not followed.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    tree[it->path().lexically_relative(root).string()] = Describe(it->path());
  }
  return tree;
}

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/zl-partial-place-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directory(chosen_folder());
    fs::create_directory(outside());
  }
  ~Scratch() { fs::remove_all(root_); }
  fs::path chosen_folder() const { return root_ / "chosen"; }
  fs::path outside() const { return root_ / "outside"; }
  fs::path chosen() const { return chosen_folder() / kChosen; }

 private:
  fs::path root_;
};

// What the user (or an unpacked archive) left at a name.
enum class Planted { kNothing, kDanglingLink, kLiveLink, kFile, kFolder };

// Plants `what` at `name` of the chosen folder; links point out of it.
void Plant(const Scratch& scratch, const std::string& name, Planted what) {
  const fs::path at = scratch.chosen_folder() / name;
  const fs::path target = scratch.outside() / ("target-of-" + name);
  switch (what) {
    case Planted::kNothing:
      break;
    case Planted::kDanglingLink:
      fs::create_symlink(target, at);
      break;
    case Planted::kLiveLink:
      Write(target, kOutside);
      fs::create_symlink(target, at);
      break;
    case Planted::kFile:
      Write(at, kUsers);
      break;
    case Planted::kFolder:
      fs::create_directory(at);
      Write(at / "inside", kUsers);
      break;
  }
}

// The tag for attempt n: "tag00001", "tag00002", ...
std::string Tag(int attempt) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "tag%05d", attempt);
  return tag;
}

std::string OwnFolder(int attempt) { return "." + PartialFileName(kChosen, 1) + "-" + Tag(attempt); }

// WebKit's way of writing, by path: its file beside the destination, then
// moved onto the destination it made empty at the start.
void WriteAsWebKit(const std::string& destination) {
  const int made = ::open(destination.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
  ASSERT_GE(made, 0) << destination;
  ::close(made);
  const std::string beside = destination + std::string(kWebKitPartSuffix);
  Write(beside, kData);
  ASSERT_EQ(std::rename(beside.c_str(), destination.c_str()), 0);
}

struct PlantCase {
  const char* name;
  Planted at_chosen;  // what the chosen name holds (the user chose to replace it)
  Planted at_names;   // what every other name the program ever used holds
  bool whole;         // the transfer is judged whole; otherwise it is given up
};

const PlantCase kPlantings[] = {
    {"NothingAnywhere", Planted::kNothing, Planted::kNothing, true},
    {"DanglingLinksEverywhere", Planted::kNothing, Planted::kDanglingLink, true},
    {"LiveLinksEverywhere", Planted::kNothing, Planted::kLiveLink, true},
    {"FilesEverywhere", Planted::kFile, Planted::kFile, true},
    {"FoldersEverywhere", Planted::kNothing, Planted::kFolder, true},
    {"DanglingLinkAtTheChosenName", Planted::kDanglingLink, Planted::kDanglingLink, true},
    {"LiveLinkAtTheChosenName", Planted::kLiveLink, Planted::kLiveLink, true},
    {"GivenUpWithLinksEverywhere", Planted::kLiveLink, Planted::kDanglingLink, false},
    {"GivenUpWithFilesEverywhere", Planted::kFile, Planted::kFile, false},
};

class PartialPlaceTest : public testing::TestWithParam<PlantCase> {};

// The names an earlier program used for the data, and the first own folders
// the tags give, are all taken before the download starts.
TEST_P(PartialPlaceTest, WritesOnlyWhatItMadeInsideTheChosenFolder) {
  const PlantCase& c = GetParam();
  Scratch scratch;
  Plant(scratch, kChosen, c.at_chosen);
  const std::string part = std::string(kChosen) + ".part";
  for (const std::string& name : {part, part + ".wkdownload", part + ".wkdownload~", std::string(kChosen) + ".2.part",
                                  std::string(kChosen) + ".wkdownload"}) {
    Plant(scratch, name, c.at_names);
  }
  // 120 own-folder names taken, the last not even a folder.
  constexpr int kTaken = 120;
  const bool names_taken = c.at_names != Planted::kNothing;
  if (names_taken) {
    for (int attempt = 1; attempt <= kTaken; ++attempt) Plant(scratch, OwnFolder(attempt), c.at_names);
  }
  const auto before = Tree(scratch.chosen_folder());
  const auto outside_before = Tree(scratch.outside());

  std::string error;
  auto place = PartialPlace::Make(scratch.chosen().string(), &error, Tag);
  ASSERT_TRUE(place) << error;
  EXPECT_EQ(place->own_name(), OwnFolder(names_taken ? kTaken + 1 : 1));
  EXPECT_EQ(fs::path(place->data_path()).parent_path().parent_path(), scratch.chosen_folder());
  WriteAsWebKit(place->data_path());
  if (c.whole) {
    ASSERT_TRUE(place->Commit(&error)) << error;
  }
  place->Discard();

  auto after = Tree(scratch.chosen_folder());
  if (c.whole) {
    struct stat info;
    ASSERT_EQ(::lstat(scratch.chosen().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the chosen name is not a regular file";
    EXPECT_EQ(after[kChosen], std::string("file: ") + kData);
    after.erase(kChosen);
    auto expected = before;
    expected.erase(kChosen);
    EXPECT_EQ(after, expected) << "a name other than the chosen one changed";
  } else {
    EXPECT_EQ(after, before) << "a given-up download left or touched something";
  }
  EXPECT_EQ(Tree(scratch.outside()), outside_before) << "something outside the chosen folder changed";
}

INSTANTIATE_TEST_SUITE_P(Plantings, PartialPlaceTest, testing::ValuesIn(kPlantings),
                         [](const testing::TestParamInfo<PlantCase>& param) { return param.param.name; });

// The swaps a program racing the download could make once the own folder is
// made: each lands at a path, and the download acts on what it holds open.
TEST(PartialPlaceRaceTest, LinkPlantedForTheDataInsideItsFolderIsNotNamed) {
  Scratch scratch;
  std::string error;
  auto place = PartialPlace::Make(scratch.chosen().string(), &error, Tag);
  ASSERT_TRUE(place) << error;
  Write(scratch.outside() / "secret", kOutside);
  fs::create_symlink(scratch.outside() / "secret", place->data_path());
  EXPECT_FALSE(place->Commit(&error));
  EXPECT_EQ(Describe(scratch.chosen()), "nothing");
  place->Discard();
  EXPECT_EQ(ReadAll(scratch.outside() / "secret"), kOutside);
  EXPECT_TRUE(Tree(scratch.chosen_folder()).empty());
}

TEST(PartialPlaceRaceTest, OwnFolderSwappedForALinkAfterTheWrite) {
  Scratch scratch;
  std::string error;
  auto place = PartialPlace::Make(scratch.chosen().string(), &error, Tag);
  ASSERT_TRUE(place) << error;
  WriteAsWebKit(place->data_path());
  // The own folder is moved away and a link to a folder outside put at its name,
  // holding a file under the data's name.
  const fs::path own = scratch.chosen_folder() / place->own_name();
  fs::rename(own, scratch.chosen_folder() / "moved");
  fs::create_directory(scratch.outside() / "decoy");
  Write(scratch.outside() / "decoy" / fs::path(place->data_path()).filename(), kOutside);
  fs::create_symlink(scratch.outside() / "decoy", own);
  ASSERT_TRUE(place->Commit(&error)) << error;
  EXPECT_EQ(ReadAll(scratch.chosen()), kData) << "the chosen name holds what the link led to";
  place->Discard();
  EXPECT_EQ(Describe(own), "link to " + (scratch.outside() / "decoy").string()) << "the planted link was removed";
  EXPECT_EQ(ReadAll(scratch.outside() / "decoy" / fs::path(place->data_path()).filename()), kOutside);
}

TEST(PartialPlaceTest, OwnFolderIsPrivateAndLockedWhileTheDownloadRuns) {
  Scratch scratch;
  const mode_t old_mask = ::umask(0);
  std::string error;
  auto place = PartialPlace::Make(scratch.chosen().string(), &error);
  ::umask(old_mask);
  ASSERT_TRUE(place) << error;
  const fs::path own = scratch.chosen_folder() / place->own_name();
  struct stat info;
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const int other = ::open(own.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a running download's folder is not locked";
  ::close(other);
  // Two downloads of one name in one folder get folders of their own.
  auto second = PartialPlace::Make(scratch.chosen().string(), &error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second->own_name(), place->own_name());
}

// A folder that cannot be used fails the download with a reason; nothing is made.
TEST(PartialPlaceTest, AFolderThatCannotBeUsedSaysWhy) {
  Scratch scratch;
  std::string error;
  EXPECT_FALSE(PartialPlace::Make((scratch.chosen_folder() / "missing" / kChosen).string(), &error, Tag));
  EXPECT_EQ(error.rfind("无法打开所选的文件夹：", 0), 0u) << error;
  // A file where the folder should be.
  Write(scratch.chosen_folder() / "file", kUsers);
  EXPECT_FALSE(PartialPlace::Make((scratch.chosen_folder() / "file" / kChosen).string(), &error, Tag));
  EXPECT_EQ(error.rfind("无法打开所选的文件夹：", 0), 0u) << error;
  // Every name taken, the bound reached: the last is not reused.
  const auto always_taken = [](int) { return std::string("takentag"); };
  fs::create_directory(scratch.chosen_folder() / ("." + PartialFileName(kChosen, 1) + "-takentag"));
  EXPECT_FALSE(PartialPlace::Make(scratch.chosen().string(), &error, always_taken));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Tree(scratch.chosen_folder()).size(), 2u) << "something was made";
}

// --- What a killed run left ------------------------------------------------

struct LeftoverCase {
  const char* name;
  bool removed;
  // Builds the leftover at `folder` (an own folder's name of the chosen folder).
  void (*make)(const fs::path& folder, const Scratch& scratch);
};

void KilledRun(const fs::path& folder, const Scratch&) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  Write(folder / "setup.exe.part", "half");
  Write(folder / "setup.exe.part.wkdownload", "half");
}

const LeftoverCase kLeftovers[] = {
    {"KilledRunsFolder", true, KilledRun},
    {"KilledBeforeAnyData", true,
     [](const fs::path& folder, const Scratch&) {
       fs::create_directory(folder);
       fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
     }},
    {"OpenToOthers", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(folder, s);
       fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
     }},
    {"HoldsALink", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(folder, s);
       Write(s.outside() / "kept", kOutside);
       fs::create_symlink(s.outside() / "kept", folder / "x.part");
     }},
    {"HoldsAFileOfAnotherName", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(folder, s);
       Write(folder / "notes.txt", kUsers);
     }},
    {"HoldsAFileLinkedElsewhere", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(folder, s);
       Write(s.outside() / "kept", kOutside);
       fs::create_hard_link(s.outside() / "kept", folder / "y.part");
     }},
    {"HoldsAFolder", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(folder, s);
       fs::create_directory(folder / "z.part");
     }},
    {"LinkToSuchAFolder", false,
     [](const fs::path& folder, const Scratch& s) {
       KilledRun(s.outside() / "lookalike", s);
       fs::create_symlink(s.outside() / "lookalike", folder);
     }},
};

class LeftoverTest : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyWhatIsProvablyOursGoes) {
  const LeftoverCase& c = GetParam();
  Scratch scratch;
  const fs::path leftover = scratch.chosen_folder() / ".other.zip.part-a1B2c3D4";
  c.make(leftover, scratch);
  // Shapes near an own folder's name are never ours.
  for (const char* near : {".other.zip.part-a1B2c3D", "other.zip.part-a1B2c3D4x", ".other.zip.part_a1B2c3D4"}) {
    KilledRun(scratch.chosen_folder() / near, scratch);
  }
  const auto before = Tree(scratch.chosen_folder());
  const auto outside_before = Tree(scratch.outside());
  std::string error;
  auto place = PartialPlace::Make(scratch.chosen().string(), &error, Tag);
  ASSERT_TRUE(place) << error;
  place->Discard();
  auto expected = before;
  if (c.removed) {
    for (auto it = expected.begin(); it != expected.end();) {
      it = it->first.rfind(leftover.filename().string(), 0) == 0 ? expected.erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(Tree(scratch.chosen_folder()), expected);
  EXPECT_EQ(Tree(scratch.outside()), outside_before);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoverTest, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<LeftoverCase>& param) { return param.param.name; });

TEST(LeftoverTest, RunningDownloadsFolderStays) {
  Scratch scratch;
  std::string error;
  auto running = PartialPlace::Make((scratch.chosen_folder() / "other.zip").string(), &error);
  ASSERT_TRUE(running) << error;
  WriteAsWebKit(running->data_path());
  const auto before = Tree(scratch.chosen_folder());
  auto place = PartialPlace::Make(scratch.chosen().string(), &error, Tag);
  ASSERT_TRUE(place) << error;
  place->Discard();
  EXPECT_EQ(Tree(scratch.chosen_folder()), before) << "a running download's data was removed";
  ASSERT_TRUE(running->Commit(&error)) << error;
  EXPECT_EQ(ReadAll(scratch.chosen_folder() / "other.zip"), kData);
}

}  // namespace
}  // namespace zl::gtk
