// The hidden browser's download path against the local test server, on an
// Xvfb display with openbox: the demo program's "打开下载" is clicked, the
// dialogs are answered with xdotool, and what counts is on screen and on disk:
// which windows show, what file the chosen name holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

// The display, the test server with its served file, and the demo program.
class DownloadRig {
 public:
  explicit DownloadRig(std::size_t served_size = 150'000) : x_(true), dir_(x_.Scratch("")) {
    std::mt19937 random(8);
    served_.resize(served_size);
    for (char& byte : served_) byte = static_cast<char>(random());
    std::ofstream(dir_ + "served.bin", std::ios::binary) << served_;
    x_.Shell("mkdir -p '" + dir_ + "saved'");
    server_ = StartedProcess(
        x_.Spawn({"python3", ZL_E2E_DOWNLOAD_SERVER, dir_ + "served.bin", "product.zip", dir_ + "requests.txt", "50"},
                 dir_ + "ports.txt"));
    if (WaitForText(dir_ + "ports.txt", "\n", 10s))
      std::istringstream(ReadFile(dir_ + "ports.txt")) >> port_ >> tls_port_;
  }

  XSession& x() { return x_; }
  const std::string& served() const { return served_; }
  std::string Saved(const std::string& name) const { return dir_ + "saved/" + name; }
  std::string Home() const { return dir_; }
  std::string Requests() const { return ReadFile(dir_ + "requests.txt"); }
  std::string Output() const { return ReadFile(dir_ + "output.txt"); }
  bool Serving() const { return port_ > 0; }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string SecureUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tls_port_) + path;
  }

  // Starts the demo program with one address per click (the last repeats);
  // its standard output and error go to output.txt.
  // With `monitor_bus` it runs on a session bus of its own, whose calls to
  // FileManager1 dbus-monitor writes to bus.txt.
  bool Start(const std::vector<std::string>& urls, bool monitor_bus = false) {
    std::string list;
    for (const std::string& url : urls) list += (list.empty() ? "" : ",") + url;
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", ZL_E2E_DEMO_PROGRAM, "--download-url",
                                     list};
    if (monitor_bus) {
      argv[2] = "dbus-monitor --session \"interface='org.freedesktop.FileManager1'\" > '" + dir_ +
                "bus.txt' 2>&1 & sleep 0.5; " + argv[2];
      argv.insert(argv.begin(), {"dbus-run-session", "--"});
    }
    program_ = StartedProcess(x_.Spawn(argv, dir_ + "output.txt"));
    main_ = x_.FindWindow("^竹岚软件预览与下载工具$", 10s);
    return !main_.empty();
  }
  pid_t program() const { return program_.pid(); }
  void Stop() { program_.Stop(); }

  void Click() {
    Geometry client = x_.ClientGeometry(main_);
    // The button 按钮2 lies at (325, 7), 88 x 28.
    x_.Shell("xdotool mousemove " + std::to_string(client.x + 369) + " " + std::to_string(client.y + 21) + " click 1");
  }

  // Answers the "另存为" dialog with a path (or a bare name, kept in the dialog's folder).
  bool SaveAs(const std::string& path) {
    std::string dialog = x_.FindWindow("^另存为$", 20s);
    if (dialog.empty()) return false;
    x_.Shell("xdotool windowactivate --sync " + dialog + " key ctrl+a");
    x_.Shell("xdotool type --delay 5 '" + path + "'");
    x_.Shell("xdotool key Return");
    return true;
  }

  std::string Window(const std::string& title, std::chrono::milliseconds timeout) const {
    return x_.FindWindow("^" + title + "$", timeout);
  }
  // How many visible windows carry this title.
  int CountWindows(const std::string& title) const {
    std::string found = x_.Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    int count = 0;
    for (char c : found) count += c == '\n';
    return count;
  }
  // Presses a key in a window; the focused button of the download window reacts to space.
  void Key(const std::string& window, const std::string& key) {
    x_.Shell("xdotool windowactivate --sync " + window + " key " + key);
  }

 private:
  XSession x_;
  std::string dir_;
  std::string served_;
  StartedProcess server_;
  StartedProcess program_;
  int port_ = 0;
  int tls_port_ = 0;
  std::string main_;
};

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// --- One click, one outcome -------------------------------------------------

struct OutcomeCase {
  const char* name;
  std::string (*address)(const DownloadRig&);
  bool asks_where;      // a save dialog shows and is answered
  const char* title;    // the download window's title at the end
  const char* reason;   // in the program's message, for failures
  bool file_is_served;  // the chosen name holds the served bytes; otherwise no file at all
};

const OutcomeCase kOutcomes[] = {
    {"WholeFile", [](const DownloadRig& r) { return r.Url("/get"); }, true, "下载完成", "", true},
    // Case 1: the length was announced and half of it came.
    {"CutShortWithLength", [](const DownloadRig& r) { return r.Url("/cut-length"); }, true, "下载失败", "连接中断",
     false},
    {"CutShortInsideAChunk", [](const DownloadRig& r) { return r.Url("/cut-mid-chunk"); }, true, "下载失败", "连接中断",
     false},
    // What cannot be told apart from a whole file: WebKit reports these as
    // finished without an error, and no length was announced. A chunked body
    // cut between chunks (the closing empty chunk missing), and a body with
    // neither length nor chunks, ended by the connection. The served bytes all
    // came, so the file holds them.
    {"ChunkedCutBetweenChunksCannotBeJudged", [](const DownloadRig& r) { return r.Url("/cut-chunked"); }, true,
     "下载完成", "", true},
    {"UndelimitedBodyCannotBeJudged", [](const DownloadRig& r) { return r.Url("/cut-close"); }, true, "下载完成", "",
     true},
    {"NotFound", [](const DownloadRig& r) { return r.Url("/missing"); }, false, "下载失败", "服务器回答 404", false},
    {"BadCertificate", [](const DownloadRig& r) { return r.SecureUrl("/get"); }, false, "下载失败", "证书无效", false},
    // Case 2: alert, confirm and prompt answered unseen (false, null), then the page's download.
    {"PageDialogsAnsweredUnseen", [](const DownloadRig& r) { return r.Url("/page/dialogs"); }, true, "下载完成", "",
     true},
};

class DownloadOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(DownloadOutcomeTest, WindowAndFileTellTheSameStory) {
  const OutcomeCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({c.address(rig)}));
  rig.Click();
  const std::string target = rig.Saved("product.zip");
  if (c.asks_where) {
    ASSERT_TRUE(rig.SaveAs(target)) << "no save dialog\n" << rig.Output();
  }
  std::string window = rig.Window(c.title, 20s);
  EXPECT_FALSE(window.empty()) << "no window titled " << c.title << "; the program said:\n" << rig.Output();
  EXPECT_TRUE(rig.Window("另存为", 0ms).empty());
  if (c.file_is_served) {
    EXPECT_TRUE(ReadFile(target) == rig.served()) << "the saved file differs from the served one";
  } else {
    EXPECT_FALSE(Exists(target)) << "a partial file stayed under the chosen name";
  }
  EXPECT_NE(rig.Output().find(c.reason), std::string::npos) << rig.Output();
  if (c.file_is_served) {
    EXPECT_EQ(rig.Output().find("下载失败"), std::string::npos) << rig.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Clicks, DownloadOutcomeTest, testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<OutcomeCase>& param) { return param.param.name; });

// --- The login dialog: answered, or refused --------------------------------

struct LoginCase {
  const char* name;
  const char* keys;  // typed into the login dialog
  const char* title;
  const char* reason;
  bool saved;
};

const LoginCase kLogins[] = {
    {"Answered", "type --delay 5 zl; xdotool key Tab; xdotool type --delay 5 pw; xdotool key Return", "下载完成", "",
     true},
    {"Refused", "key Escape", "下载失败", "登录已取消", false},
};

class LoginTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginTest, OurDialogAsksAndTheOutcomeShows) {
  const LoginCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/login")}));
  rig.Click();
  std::string login = rig.Window("登录", 15s);
  ASSERT_FALSE(login.empty()) << "no login dialog\n" << rig.Output();
  rig.x().Shell("xdotool windowactivate --sync " + login + " " + c.keys);
  const std::string target = rig.Saved("product.zip");
  if (c.saved) {
    ASSERT_TRUE(rig.SaveAs(target)) << "no save dialog after the login\n" << rig.Output();
  }
  EXPECT_FALSE(rig.Window(c.title, 20s).empty()) << rig.Output();
  EXPECT_TRUE(rig.Window("登录", 0ms).empty()) << "the login dialog stayed";
  EXPECT_EQ(ReadFile(target) == rig.served(), c.saved);
  EXPECT_NE(rig.Output().find(c.reason), std::string::npos) << rig.Output();
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginTest, testing::ValuesIn(kLogins),
                         [](const testing::TestParamInfo<LoginCase>& param) { return param.param.name; });

// --- Pages that would hold the browser up ----------------------------------

// CPU seconds used so far by every process in the group (the program and the
// WebKit processes it started).
double GroupCpuSeconds(pid_t group) {
  double total = 0;
  FILE* list = popen(("pgrep -g " + std::to_string(group)).c_str(), "r");
  char line[32];
  while (list && std::fgets(line, sizeof line, list)) {
    std::string stat = ReadFile("/proc/" + std::string(line, std::strlen(line) - 1) + "/stat");
    auto after_name = stat.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  if (list) pclose(list);
  return total;
}

// Case 3: a looping page is ended within seconds, the CPU goes back to idle,
// and the next click downloads.
TEST(DownloadPageTest, LoopingPageIsEndedAndTheNextClickWorks) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/page/loop"), rig.Url("/get")}));
  rig.Click();
  EXPECT_FALSE(rig.Window("下载失败", 10s).empty()) << "the looping page was not stopped\n" << rig.Output();
  EXPECT_NE(rig.Output().find("页面没有响应"), std::string::npos) << rig.Output();
  std::this_thread::sleep_for(500ms);
  const double before = GroupCpuSeconds(rig.program());
  std::this_thread::sleep_for(2s);
  const double used = GroupCpuSeconds(rig.program()) - before;
  EXPECT_LT(used, 0.4) << "the program and its WebKit processes used " << used << " s of CPU in 2 s";
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
}

// Case 2: a page that only calls alert() stays open in the first click's
// page; the second click gets its download all the same.
TEST(DownloadPageTest, AlertPageDoesNotHoldUpTheNextClick) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/page/alert"), rig.Url("/get")}));
  rig.Click();
  ASSERT_TRUE(WaitForText(rig.Home() + "requests.txt", "/page/alert", 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(rig.Window("另存为", 0ms).empty());
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
}

// Case 4: a page that starts a hundred downloads gets one save dialog and one
// download.
TEST(DownloadPageTest, HundredDownloadsGetOneDialog) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/page/many")}));
  rig.Click();
  ASSERT_FALSE(rig.Window("另存为", 20s).empty()) << rig.Output();
  int most = 0;
  for (int i = 0; i < 20; ++i) {
    most = std::max(most, rig.CountWindows("另存为"));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(most, 1) << "save dialogs open at once";
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip")));
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(rig.CountWindows("另存为"), 0) << "another save dialog followed";
  EXPECT_EQ(rig.CountWindows("下载.*"), 1) << "more than one download window";
  EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
}

// Case 5: a page that keeps allocating is ended at the memory limit, the
// window says so, and the program goes on downloading.
TEST(DownloadPageTest, AllocatingPageIsEndedAtTheMemoryLimit) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/page/allocate"), rig.Url("/get")}));
  rig.Click();
  EXPECT_FALSE(rig.Window("下载失败", 25s).empty()) << rig.Output();
  EXPECT_NE(rig.Output().find("内存超过上限"), std::string::npos) << rig.Output();
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
}

// Closing the program while a page loops leaves no web process behind.
TEST(DownloadPageTest, ExitEndsThePageStillRunning) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/page/loop")}));
  rig.Click();
  ASSERT_TRUE(WaitForText(rig.Home() + "requests.txt", "/page/loop", 10s));
  std::this_thread::sleep_for(1s);
  const pid_t group = rig.program();
  rig.Key(rig.Window("竹岚软件预览与下载工具", 1s), "Escape");
  EXPECT_TRUE(WaitForExit(group, 5s).has_value()) << "the program did not end";
  bool none_left = Eventually([&] { return rig.x().Shell("pgrep -g " + std::to_string(group)).empty(); }, 3s);
  EXPECT_TRUE(none_left) << "still running after exit:\n"
                         << rig.x().Shell("ps -eo pid,pgid,stat,comm | awk '$2 == " + std::to_string(group) + "'");
}

// --- What stays behind ------------------------------------------------------

// Case 6: nothing a page stores survives the program, neither in the next run
// nor on disk; only the saved file and the platform's own bookkeeping remain.
TEST(DownloadStateTest, NothingOfAPageSurvivesTheProgram) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(rig.Start({rig.Url("/page/storage")}));
    rig.Click();
    ASSERT_TRUE(rig.SaveAs(rig.Saved("run" + std::to_string(run) + ".zip"))) << rig.Output();
    EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
    rig.Stop();
  }
  // Within a run the page sees its own cookie; the second run sees nothing of the first.
  EXPECT_EQ(rig.Requests(), "/page/storage\n/get?seen=none&cookie=yes\n/page/storage\n/get?seen=none&cookie=yes\n");
  const std::string left =
      rig.x().Shell("cd '" + rig.Home() +
                    "' && find . -type f | grep -v -E "
                    "'^./(served.bin|requests.txt|output.txt|ports.txt|saved/run[01].zip|screen.ppm)$"
                    "|^./.cache/openbox/|^./.cache/gstreamer-1.0/registry|^./.local/share/recently-used.xbel$"
                    "|^./.config/gtk-3.0/'");
  EXPECT_EQ(left, "") << "files left behind";
}

// --- The download window and the save dialog -------------------------------

TEST(DownloadWindowTest, CancelInTheWindowRemovesThePartialFile) {
  DownloadRig rig(3'000'000);  // about 5 s at the slow path's pace
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/slow")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip")));
  std::string window = rig.Window("下载", 10s);
  ASSERT_FALSE(window.empty()) << rig.Output();
  ASSERT_TRUE(Eventually([&] { return Exists(rig.Saved("product.zip")); }, 5s)) << "the download never wrote";
  rig.Key(window, "space");  // the focused button: 取消
  EXPECT_FALSE(rig.Window("下载已取消", 5s).empty()) << rig.Output();
  EXPECT_TRUE(Eventually([&] { return !Exists(rig.Saved("product.zip")); }, 3s)) << "the partial file stayed";
  EXPECT_TRUE(Eventually([&] { return rig.Window("下载已取消", 0ms).empty(); }, 5s)) << "the window stayed";
}

// Case 8: the dialog opens in the download folder at a size that fits the
// screen; a bare name saves there. Done, the window asks the file manager to
// show the file over D-Bus; with no file manager on the bus it opens the
// folder with the desktop's default handler for folders.
TEST(DownloadWindowTest, SaveDialogInTheDownloadFolderAndShowFolderAfter) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  const std::string home = rig.Home();
  rig.x().Shell("mkdir -p '" + home + ".config' '" + home + "我的下载' '" + home + ".local/share/applications' && " +
                "echo 'XDG_DOWNLOAD_DIR=\"$HOME/我的下载\"' > '" + home + ".config/user-dirs.dirs' && " +
                "printf '[Default Applications]\\ninode/directory=zl-folder.desktop\\n' > '" + home +
                ".config/mimeapps.list' && " +
                "printf '[Desktop Entry]\\nType=Application\\nName=Folder\\nMimeType=inode/directory;\\n"
                "Exec=sh -c \"echo %%u > " +
                home + "opened.txt\"\\n' > '" + home + ".local/share/applications/zl-folder.desktop'");
  ASSERT_TRUE(rig.Start({rig.Url("/get")}, true));
  rig.Click();
  std::string dialog = rig.Window("另存为", 20s);
  ASSERT_FALSE(dialog.empty()) << rig.Output();
  Geometry size = rig.x().ClientGeometry(dialog);
  EXPECT_LE(size.width, 800);
  EXPECT_LE(size.height, 560);
  EXPECT_GE(size.width, 500);
  EXPECT_GE(size.height, 350);
  ASSERT_TRUE(rig.SaveAs("only-a-name.zip"));
  std::string done = rig.Window("下载完成", 20s);
  ASSERT_FALSE(done.empty()) << rig.Output();
  EXPECT_TRUE(ReadFile(home + "我的下载/only-a-name.zip") == rig.served()) << "not saved in the download folder";
  rig.Key(done, "space");  // the focused button: 打开所在文件夹
  EXPECT_TRUE(WaitForText(home + "bus.txt", "member=ShowItems", 5s)) << ReadFile(home + "bus.txt");
  EXPECT_NE(ReadFile(home + "bus.txt")
                .find("string \"file://" + home + "%E6%88%91%E7%9A%84%E4%B8%8B%E8%BD%BD/only-a-name.zip\""),
            std::string::npos)
      << ReadFile(home + "bus.txt");
  // GIO hands a local folder to the handler as its path.
  EXPECT_TRUE(WaitForText(home + "opened.txt", home + "我的下载\n", 5s))
      << ReadFile(home + "opened.txt") << rig.Output();
}

// The server's name for the file is offered as a plain name: accepting it as
// it stands saves in the dialog's folder (home, with no download folder set).
TEST(DownloadWindowTest, SuggestedNameCannotLeaveTheFolder) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/escape")}));
  rig.Click();
  std::string dialog = rig.Window("另存为", 20s);
  ASSERT_FALSE(dialog.empty()) << rig.Output();
  rig.Key(dialog, "Return");
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_TRUE(ReadFile(rig.Home() + "zl-escape.zip") == rig.served());
  EXPECT_FALSE(Exists("/zl-escape.zip"));
  EXPECT_FALSE(Exists(rig.Home() + "../zl-escape.zip"));
}

}  // namespace
}  // namespace zl::e2e
