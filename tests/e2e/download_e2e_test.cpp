// The hidden browser's download path against the local test server, on an
// Xvfb display with openbox: the demo program's "打开下载" is clicked, the
// dialogs are answered with xdotool, and what counts is on screen and on disk:
// which windows show, what file the chosen name holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/started_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/main_window_layout.h"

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
      std::istringstream(ReadFile(dir_ + "ports.txt")) >> port_ >> tls_ports_[0] >> tls_ports_[1] >> tls_ports_[2];
  }

  XSession& x() { return x_; }
  const std::string& served() const { return served_; }
  std::string Saved(const std::string& name) const { return dir_ + "saved/" + name; }
  std::string Home() const { return dir_; }
  std::string Requests() const { return ReadFile(dir_ + "requests.txt"); }
  std::string Output() const { return ReadFile(dir_ + "output.txt"); }
  bool Serving() const { return port_ > 0; }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The server's certificate has a fault: an unknown issuer, and with it
  // kExpired or kWrongHost.
  enum Certificate { kUnknownIssuer, kExpired, kWrongHost };
  std::string SecureUrl(const std::string& path, Certificate certificate = kUnknownIssuer) const {
    return "https://127.0.0.1:" + std::to_string(tls_ports_[certificate]) + path;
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
    main_ = x_.FindWindow(std::string("^") + kCaption + "$", 10s);
    return !main_.empty();
  }
  pid_t program() const { return program_.pid(); }
  void Stop() { program_.Stop(); }
  std::optional<int> WaitForProgram(std::chrono::milliseconds timeout) { return program_.Wait(timeout); }

  void Click() {
    Geometry client = x_.ClientGeometry(main_);
    // The button 按钮2 lies at (325, 7), 88 x 28.
    x_.Shell("xdotool mousemove " + std::to_string(client.x + 369) + " " + std::to_string(client.y + 21) + " click 1");
  }

  // Answers the "另存为" dialog with a path (or a bare name, kept in the dialog's folder).
  // With `replace`, the file is there already and GTK's "replace?" is confirmed.
  bool SaveAs(const std::string& path, bool replace = false) {
    std::string dialog = x_.FindWindow("^另存为$", 20s);
    if (dialog.empty()) return false;
    x_.Shell("xdotool windowactivate --sync " + dialog + " key ctrl+a");
    x_.Shell("xdotool type --delay 5 '" + path + "'");
    x_.Shell("xdotool key Return");
    if (replace) {
      // The question takes the focus from the dialog; its "_Replace" answers to Alt+R.
      if (!Eventually([&] { return ActiveWindow() != dialog && !ActiveWindow().empty(); }, 10s)) return false;
      x_.Shell("xdotool key alt+r");
    }
    return true;
  }
  // The names in the folder of saved files, sorted, one a line.
  std::string SavedFolder() const { return x_.Shell("ls -A '" + dir_ + "saved' | sort"); }
  std::string Main() const { return main_; }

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
  // The window this one is transient for (as xdotool writes ids), empty for none.
  std::string TransientFor(const std::string& window) const {
    std::string line = x_.Shell("xprop -id " + window + " WM_TRANSIENT_FOR 2>/dev/null");
    auto hash = line.find("# 0x");
    return hash == std::string::npos ? "" : std::to_string(std::stoul(line.substr(hash + 2), nullptr, 16));
  }
  std::string ActiveWindow() const {
    std::string active = x_.Shell("xdotool getactivewindow 2>/dev/null");
    if (!active.empty() && active.back() == '\n') active.pop_back();
    return active;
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
  int tls_ports_[3] = {};
  std::string main_;
};

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

long FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<long>(file.tellg()) : -1;
}

// How many bytes of "product.zip" have arrived: WebKit writes in the
// download's own folder beside the chosen name, under the partial name it was
// given with its own suffix, and moves its file onto that name at the end.
long PartialDataSize(DownloadRig& rig) {
  const std::string found =
      rig.x().Shell("ls '" + rig.Saved("") + "'.product.zip.part-*/product.zip.part.wkdownload 2>/dev/null");
  return found.empty() ? -1 : FileSize(found.substr(0, found.find('\n')));
}
// The own folder of a download of "product.zip", as `ls` lists it.
constexpr char kOwnFolderPattern[] = "^\\.product\\.zip\\.part-[A-Za-z0-9]{8}$";

// --- One click, one outcome -------------------------------------------------

struct OutcomeCase {
  const char* name;
  std::string (*address)(const DownloadRig&);
  bool asks_where;      // a save dialog shows and is answered
  const char* title;    // the download window's title at the end
  const char* reason;   // in the program's message, for failures
  bool file_is_served;  // the chosen name holds the served bytes; otherwise the earlier file or none
  bool replaces;        // the chosen name holds an earlier file, which the user chose to replace
};

const OutcomeCase kOutcomes[] = {
    {"WholeFile", [](const DownloadRig& r) { return r.Url("/get"); }, true, "下载完成", "", true, false},
    // Case 1: the length was announced and half of it came.
    {"CutShortWithLength", [](const DownloadRig& r) { return r.Url("/cut-length"); }, true, "下载失败", "连接中断",
     false, false},
    {"CutShortInsideAChunk", [](const DownloadRig& r) { return r.Url("/cut-mid-chunk"); }, true, "下载失败", "连接中断",
     false, false},
    // What cannot be told apart from a whole file: WebKit reports it as
    // finished without an error, and no length was announced: a body with
    // neither length nor chunks, ended by the connection. The served bytes all
    // came, so the file holds them, but the window does not call it complete.
    {"UndelimitedBodyCannotBeChecked", [](const DownloadRig& r) { return r.Url("/cut-close"); }, true, "下载结束", "",
     true, false},
    {"NotFound", [](const DownloadRig& r) { return r.Url("/missing"); }, false, "下载失败", "服务器回答 404", false,
     false},
    // Which certificate fault, in so many words.
    {"CertificateFromUnknownIssuer", [](const DownloadRig& r) { return r.SecureUrl("/get"); }, false, "下载失败",
     "证书的签发者不受信任", false, false},
    {"ExpiredCertificate", [](const DownloadRig& r) { return r.SecureUrl("/get", DownloadRig::kExpired); }, false,
     "下载失败", "证书已过期", false, false},
    {"CertificateOfAnotherHost", [](const DownloadRig& r) { return r.SecureUrl("/get", DownloadRig::kWrongHost); },
     false, "下载失败", "主机名不符", false, false},
    // Case 2: alert, confirm and prompt answered unseen (false, null), then the page's download.
    {"PageDialogsAnsweredUnseen", [](const DownloadRig& r) { return r.Url("/page/dialogs"); }, true, "下载完成", "",
     true, false},
    // Off the web: WebKit ends the web process for a redirect to a file and
    // fails one to ftp without naming either; the server, asked, names it.
    {"RedirectToAFile", [](const DownloadRig& r) { return r.Url("/redirect?to=file:///etc/passwd"); }, false,
     "下载失败", "被重定向到不允许的地址（file:）", false, false},
    {"RedirectToFtp", [](const DownloadRig& r) { return r.Url("/redirect?to=ftp://127.0.0.1:1/product.zip"); }, false,
     "下载失败", "被重定向到不允许的地址（ftp:）", false, false},
    // The file the user chose to replace stays as it was until the new one is whole.
    {"ReplaceThenFail", [](const DownloadRig& r) { return r.Url("/cut-length"); }, true, "下载失败", "连接中断", false,
     true},
    {"ReplaceThenSucceed", [](const DownloadRig& r) { return r.Url("/get"); }, true, "下载完成", "", true, true},
};

constexpr char kEarlierBytes[] = "the earlier file, which must survive a failed download\n";

class DownloadOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(DownloadOutcomeTest, WindowAndFileTellTheSameStory) {
  const OutcomeCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({c.address(rig)}));
  const std::string target = rig.Saved("product.zip");
  if (c.replaces) std::ofstream(target, std::ios::binary) << kEarlierBytes;
  rig.Click();
  if (c.asks_where) {
    ASSERT_TRUE(rig.SaveAs(target, c.replaces)) << "no save dialog\n" << rig.Output();
  }
  std::string window = rig.Window(c.title, 20s);
  EXPECT_FALSE(window.empty()) << "no window titled " << c.title << "; the program said:\n" << rig.Output();
  EXPECT_EQ(rig.TransientFor(window), rig.Main()) << "the download window does not belong to the main window";
  EXPECT_TRUE(rig.Window("另存为", 0ms).empty());
  if (c.file_is_served) {
    EXPECT_TRUE(ReadFile(target) == rig.served()) << "the saved file differs from the served one";
  } else if (c.replaces) {
    EXPECT_EQ(ReadFile(target), kEarlierBytes) << "the earlier file was touched";
  } else {
    EXPECT_FALSE(Exists(target)) << "a partial file stayed under the chosen name";
  }
  // Nothing partial stays beside it.
  EXPECT_EQ(rig.SavedFolder(), c.file_is_served || c.replaces ? "product.zip\n" : "");
  EXPECT_NE(rig.Output().find(c.reason), std::string::npos) << rig.Output();
  if (c.file_is_served) {
    EXPECT_EQ(rig.Output().find("下载失败"), std::string::npos) << rig.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Clicks, DownloadOutcomeTest, testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<OutcomeCase>& param) { return param.param.name; });

// A chunked body cut between chunks (the closing empty chunk missing). The
// libsoup of Debian 12 (3.2.3) reads the cut as the body's end, and WebKit
// reports the download finished: the window says its size could not be
// checked. libsoup with the fix for CVE-2026-1801 fails the read; then it
// fails like every cut body. Either way it is never "下载完成", and the disk
// agrees with the window.
TEST(DownloadChunkedTest, CutBetweenChunksIsNeverCalledComplete) {
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/cut-chunked")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  const std::string window = rig.Window("下载(结束|失败|完成)", 20s);
  ASSERT_FALSE(window.empty()) << rig.Output();
  const std::string title = rig.x().Shell("xdotool getwindowname " + window);
  if (title == "下载结束\n") {
    EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
  } else {
    EXPECT_EQ(title, "下载失败\n");
    EXPECT_EQ(rig.SavedFolder(), "") << "a cut body was kept";
  }
}

// --- The login dialog: answered, or refused --------------------------------

struct LoginCase {
  const char* name;
  const char* keys;  // typed into the login dialog
  const char* title;
  const char* reason;
  bool saved;
  std::chrono::seconds answer_after{0};  // how long the user takes to answer
};

constexpr char kLoginKeys[] = "type --delay 5 zl; xdotool key Tab; xdotool type --delay 5 pw; xdotool key Return";
const LoginCase kLogins[] = {
    {"Answered", kLoginKeys, "下载完成", "", true},
    {"Refused", "key Escape", "下载失败", "登录已取消", false},
    // Longer than a page is given to start its download: its clock waits for the answer.
    {"AnsweredAfterFortySeconds", kLoginKeys, "下载完成", "", true, 40s},
};

class LoginTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginTest, OurDialogAsksAndTheOutcomeShows) {
  const LoginCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/login")}));
  rig.Click();
  // Over plain http, which the title says.
  std::string login = rig.Window("登录（连接未加密）", 15s);
  ASSERT_FALSE(login.empty()) << "no login dialog saying the connection is unencrypted\n" << rig.Output();
  EXPECT_EQ(rig.TransientFor(login), rig.Main()) << "the login dialog does not belong to the main window";
  // A second click brings the same dialog back instead of a second one.
  rig.Click();
  EXPECT_TRUE(Eventually([&] { return rig.ActiveWindow() == login; }, 5s)) << "the login dialog was not raised";
  EXPECT_EQ(rig.CountWindows("登录.*"), 1);
  if (c.answer_after > 0s) {
    EXPECT_FALSE(Eventually([&] { return !rig.Window("下载失败", 0ms).empty(); }, c.answer_after))
        << "the page was given up while the login dialog asked\n"
        << rig.Output();
    ASSERT_FALSE(rig.Window("登录（连接未加密）", 0ms).empty()) << "the login dialog went\n" << rig.Output();
  }
  rig.x().Shell("xdotool windowactivate --sync " + login + " " + c.keys);
  const std::string target = rig.Saved("product.zip");
  if (c.saved) {
    ASSERT_TRUE(rig.SaveAs(target)) << "no save dialog after the login\n" << rig.Output();
  }
  EXPECT_FALSE(rig.Window(c.title, 20s).empty()) << rig.Output();
  EXPECT_TRUE(rig.Window("登录.*", 0ms).empty()) << "the login dialog stayed";
  std::string requests = rig.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), c.saved ? 2 : 1)
      << "the second click loaded the page again:\n"
      << requests;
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
  rig.Key(rig.Window(kCaption, 1s), "Escape");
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
  ASSERT_TRUE(Eventually([&] { return PartialDataSize(rig) > 0; }, 5s)) << "the download never wrote\n"
                                                                        << rig.SavedFolder();
  EXPECT_FALSE(Exists(rig.Saved("product.zip"))) << "data arrived under the chosen name";
  rig.Key(window, "space");  // the focused button: 取消
  EXPECT_FALSE(rig.Window("下载已取消", 5s).empty()) << rig.Output();
  EXPECT_TRUE(Eventually([&] { return rig.SavedFolder().empty(); }, 3s)) << "left behind:\n" << rig.SavedFolder();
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

// --- Whole or nothing under the chosen name --------------------------------

struct KillCase {
  const char* name;
  bool earlier;  // the chosen name held a file, which the user chose to replace
};

class DownloadKillTest : public testing::TestWithParam<KillCase> {};

// The program and WebKit's processes die together mid-download (a crash, a
// power cut): the chosen name holds the earlier file or nothing, never part of
// the new one. The download's own folder may stay, until the next download
// into that folder clears it; nothing else does.
TEST_P(DownloadKillTest, ChosenNameHoldsTheEarlierFileOrNothing) {
  const KillCase& c = GetParam();
  DownloadRig rig(3'000'000);
  ASSERT_TRUE(rig.Serving());
  const std::string target = rig.Saved("product.zip");
  if (c.earlier) std::ofstream(target, std::ios::binary) << kEarlierBytes;
  ASSERT_TRUE(rig.Start({rig.Url("/slow")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(target, c.earlier)) << rig.Output();
  ASSERT_TRUE(Eventually([&] { return PartialDataSize(rig) > 200'000; }, 10s)) << rig.SavedFolder() << rig.Output();
  EXPECT_EQ(c.earlier ? ReadFile(target) : "", c.earlier ? kEarlierBytes : "") << "touched before the end";
  const pid_t group = rig.program();
  ASSERT_GT(group, 0);
  ::kill(-group, SIGKILL);
  rig.Stop();  // reaps the program
  // WebKit's processes are in the group too; once killed, at most their zombies stay.
  EXPECT_TRUE(Eventually(
      [&] {
        return rig.x().Shell("ps -eo pgid=,stat= | awk '$1 == " + std::to_string(group) + " && $2 !~ /^Z/'").empty();
      },
      5s))
      << rig.x().Shell("ps -eo pid,pgid,stat,comm | awk '$2 == " + std::to_string(group) + "'");
  if (c.earlier) {
    EXPECT_EQ(ReadFile(target), kEarlierBytes);
  } else {
    EXPECT_FALSE(Exists(target)) << "a file under the chosen name after the crash";
  }
  // The download's own folder stays, and nothing else of it.
  std::istringstream left(rig.SavedFolder());
  int own_folders = 0;
  for (std::string line; std::getline(left, line);) {
    if (std::regex_match(line, std::regex(kOwnFolderPattern))) {
      ++own_folders;
    } else {
      EXPECT_EQ(line, c.earlier ? "product.zip" : "") << "unexpected file:\n" << rig.SavedFolder();
    }
  }
  EXPECT_EQ(own_folders, 1) << rig.SavedFolder();
  // The next download into that folder clears what the killed run left.
  ASSERT_TRUE(rig.Start({rig.Url("/get")})) << rig.Output();
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("next.zip"))) << rig.Output();
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_EQ(rig.SavedFolder(), c.earlier ? "next.zip\nproduct.zip\n" : "next.zip\n");
  if (c.earlier) {
    EXPECT_EQ(ReadFile(target), kEarlierBytes);
  }
}

const KillCase kKills[] = {{"NoEarlierFile", false}, {"EarlierFileReplaced", true}};
INSTANTIATE_TEST_SUITE_P(Kills, DownloadKillTest, testing::ValuesIn(kKills),
                         [](const testing::TestParamInfo<KillCase>& param) { return param.param.name; });

// --- Links and files planted in the download folder ----------------------

struct PlantCase {
  const char* name;
  const char* link_target;  // where the planted links point, from the folder of saved files; null: files
  bool target_exists;       // the links are live
  const char* url;
  const char* title;
};

// An archive unpacked in the download folder can leave links at any name; the
// user's own files sit at the names an earlier program used for partial data.
const PlantCase kPlants[] = {
    {"DanglingLinksThenDone", "../outside/", false, "/get", "下载完成"},
    {"LiveLinksThenDone", "../outside/", true, "/get", "下载完成"},
    {"LiveLinksThenFailed", "../outside/", true, "/cut-length", "下载失败"},
    // What a crash of an earlier version left at the names WebKit wrote then.
    {"FilesLeftByACrashThenDone", nullptr, false, "/get", "下载完成"},
};

class DownloadPlantTest : public testing::TestWithParam<PlantCase> {};

TEST_P(DownloadPlantTest, WritesNothingButTheChosenName) {
  const PlantCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  const std::string saved = rig.Saved("");
  rig.x().Shell("mkdir -p '" + rig.Home() + "outside'");
  std::vector<std::string> links = {"product.zip.part", "product.zip.part.wkdownload", "product.zip.part.wkdownload~",
                                    "product.zip.wkdownload", "product.zip.part-00000000"};
  for (const std::string& link : links) {
    if (!c.link_target) {
      std::ofstream(saved + link) << kEarlierBytes;
      continue;
    }
    const std::string target = std::string(c.link_target) + "target-of-" + link;
    if (c.target_exists) std::ofstream(saved + target) << kEarlierBytes;
    ASSERT_EQ(::symlink(target.c_str(), (saved + link).c_str()), 0) << link;
  }
  // 120 partial names taken by files of the user's.
  for (int n = 2; n <= 121; ++n) std::ofstream(saved + "product.zip." + std::to_string(n) + ".part") << n;
  // Each name with its type, link target, size and change time.
  const auto listing = [&](const std::string& folder) {
    return rig.x().Shell("find '" + folder +
                         "' -mindepth 1 -printf '%P %y %l %s %C@\\n' | grep -v '^product.zip f' | sort");
  };
  const std::string before = listing(saved);
  const std::string outside_before = listing(rig.Home() + "outside");

  ASSERT_TRUE(rig.Start({rig.Url(c.url)}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  EXPECT_FALSE(rig.Window(c.title, 20s).empty()) << rig.Output();
  const bool whole = std::string(c.title) == "下载完成";
  struct stat info;
  if (whole) {
    ASSERT_EQ(::lstat(rig.Saved("product.zip").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the chosen name is not a regular file";
    EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
  }
  // Every planted name holds what it held; nothing new sits beside them.
  std::string after;
  EXPECT_TRUE(Eventually(
      [&] {
        after = listing(saved);
        return after == before;
      },
      3s))
      << "before:\n"
      << before << "after:\n"
      << after;
  EXPECT_EQ(listing(rig.Home() + "outside"), outside_before) << "something outside the folder changed";
}

INSTANTIATE_TEST_SUITE_P(Plants, DownloadPlantTest, testing::ValuesIn(kPlants),
                         [](const testing::TestParamInfo<PlantCase>& param) { return param.param.name; });

// --- Quitting or closing while a download runs -----------------------------

struct QuitCase {
  const char* name;
  bool main_window;    // the main window is closed; otherwise the download window
  const char* close;   // the keys that close it
  const char* answer;  // the keys that answer "下载尚未完成"
  bool stops;          // the answer gives the download up
};

// "继续下载" is the default: Return keeps the download. The other button is
// reached with the keyboard too.
const QuitCase kQuits[] = {
    {"EscOnMainWindowThenGoOn", true, "Escape", "Return", false},
    {"CloseMainWindowThenQuit", true, "alt+F4", "shift+Tab space", true},
    {"CloseDownloadWindowThenGoOn", false, "alt+F4", "Return", false},
    {"CloseDownloadWindowThenCancel", false, "alt+F4", "shift+Tab space", true},
    {"EscOnDownloadWindowThenGoOn", false, "Escape", "Return", false},
    {"EscOnDownloadWindowThenCancel", false, "Escape", "shift+Tab space", true},
};

class DownloadQuitTest : public testing::TestWithParam<QuitCase> {};

TEST_P(DownloadQuitTest, AsksWhileADownloadRuns) {
  const QuitCase& c = GetParam();
  DownloadRig rig(4'000'000);  // about 6 s at the slow path's pace
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/slow")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  const std::string progress = rig.Window("下载", 10s);
  ASSERT_FALSE(progress.empty()) << rig.Output();
  ASSERT_TRUE(Eventually([&] { return PartialDataSize(rig) > 0; }, 5s)) << rig.SavedFolder();
  const std::string closed = c.main_window ? rig.Main() : progress;
  rig.Key(closed, c.close);
  const std::string question = rig.Window("下载尚未完成", 5s);
  ASSERT_FALSE(question.empty()) << "no question before giving the download up\n" << rig.Output();
  EXPECT_EQ(rig.TransientFor(question), closed) << "the question does not belong to the window closed";
  EXPECT_TRUE(rig.Window(kCaption, 0ms).size() > 0) << "the program ended before the answer";
  rig.Key(question, c.answer);
  if (!c.stops) {
    EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
    EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
    EXPECT_FALSE(rig.Window(kCaption, 0ms).empty()) << "the program ended";
    return;
  }
  if (c.main_window) {
    EXPECT_EQ(rig.WaitForProgram(10s), std::optional<int>(0)) << rig.Output();
  } else {
    EXPECT_FALSE(rig.Window("下载已取消", 5s).empty()) << rig.Output();
  }
  EXPECT_TRUE(Eventually([&] { return rig.SavedFolder().empty(); }, 3s)) << "left behind:\n" << rig.SavedFolder();
}

INSTANTIATE_TEST_SUITE_P(Quits, DownloadQuitTest, testing::ValuesIn(kQuits),
                         [](const testing::TestParamInfo<QuitCase>& param) { return param.param.name; });

// The quit question is asked while a download runs and left unanswered; the
// download ends meanwhile: the question goes, as there is nothing left to
// lose, and the program stays.
TEST(DownloadQuitTest, QuestionGoesOnceNoDownloadRuns) {
  DownloadRig rig(2'000'000);  // about 3 s at the slow path's pace
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/slow")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  ASSERT_FALSE(rig.Window("下载", 10s).empty()) << rig.Output();
  ASSERT_TRUE(Eventually([&] { return PartialDataSize(rig) > 0; }, 5s)) << rig.SavedFolder();
  rig.Key(rig.Main(), "Escape");
  ASSERT_FALSE(rig.Window("下载尚未完成", 5s).empty()) << rig.Output();
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_TRUE(Eventually([&] { return rig.Window("下载尚未完成", 0ms).empty(); }, 3s))
      << "the question stayed after its download ended";
  EXPECT_FALSE(rig.Window(kCaption, 0ms).empty()) << "the program ended unasked";
  EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
}

// --- Progress --------------------------------------------------------------

// The longest horizontal run of the theme's blue (the progress bar's filled
// part) within the window.
int LongestBlueRun(const Screenshot& screen, const Geometry& window) {
  int longest = 0;
  for (int y = window.y; y < window.y + window.height; ++y) {
    int run = 0;
    for (int x = window.x; x < window.x + window.width; ++x) {
      const Rgb pixel = screen.At(x, y);
      run = pixel.blue > 150 && pixel.red < 110 && pixel.green < 170 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// Half the file, then nothing for 10 s: the window says the transfer has
// stalled, and goes on once the rest comes.
TEST(DownloadProgressTest, StallIsShownAndTheDownloadGoesOn) {
  DownloadRig rig(400'000);
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/stall?stall=10")}));
  rig.Click();
  ASSERT_TRUE(rig.SaveAs(rig.Saved("product.zip"))) << rig.Output();
  const std::string stalled = rig.Window("下载（已停滞）", 15s);
  ASSERT_FALSE(stalled.empty()) << rig.Output();
  // The bar shows the half that came before the stall, not an update from
  // early in that burst: its filled part is half the bar (the window's
  // width less its 12-pixel border on each side).
  const Geometry window = rig.x().ClientGeometry(stalled);
  const int filled = LongestBlueRun(rig.x().Capture(), window);
  const int bar = window.width - 24;
  EXPECT_GT(filled, bar * 2 / 5) << "filled " << filled << " of " << bar;
  EXPECT_LT(filled, bar * 3 / 5) << "filled " << filled << " of " << bar;
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  EXPECT_TRUE(ReadFile(rig.Saved("product.zip")) == rig.served());
}

// --- Names from the server -------------------------------------------------

struct NameCase {
  const char* name;
  std::string disposition;  // the header's bytes as sent
  std::string saved_as;     // the name the save dialog offers, accepted as it stands
};

std::string PercentEncoded(const std::string& bytes) {
  std::string encoded;
  char hex[4];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    encoded += hex;
  }
  return encoded;
}

std::string Repeated(const std::string& piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

const NameCase kNames[] = {
    // 竹岚记事本 in code page 936 (GBK), raw, as many Chinese servers send it.
    {"RawGbk", "attachment; filename=\"\xD6\xF1\xE1\xB0\xBC\xC7\xCA\xC2\xB1\xBE.zip\"", "竹岚记事本.zip"},
    {"PercentEncoded", "attachment; filename=\"%E7%AB%B9%E5%B2%9A%E8%AE%B0%E4%BA%8B%E6%9C%AC.zip\"", "竹岚记事本.zip"},
    {"ControlCharacters", "attachment; filename*=UTF-8''ab%01cd%0Aef%7F.zip", "ab_cd_ef_.zip"},
    {"ControlCharactersWithNul", "attachment; filename*=UTF-8''ab%0Acd%09ef%00.zip", "ab_cd_ef_.zip"},
    {"ThreeHundredCharacters", "attachment; filename=\"" + Repeated("a", 300) + ".zip\"", Repeated("a", 251) + ".zip"},
    {"OverTwoHundredFiftyFiveBytes", "attachment; filename=\"" + Repeated("长", 100) + ".zip\"",
     Repeated("长", 83) + ".zip"},
    {"Rfc5987", "attachment; filename*=UTF-8''%E7%AB%B9%E5%B2%9A.zip", "竹岚.zip"},
    {"RawUtf8", "attachment; filename=\"竹岚.zip\"", "竹岚.zip"},
    {"RawUtf8WithinLatin1", "attachment; filename=\"café.zip\"", "café.zip"},
    {"ParentFolders", "attachment; filename=\"../../up.zip\"", "up.zip"},
    {"AbsolutePath", "attachment; filename=\"/tmp/abs.zip\"", "abs.zip"},
    {"Backslashes", "attachment; filename=\"..\\\\..\\\\win.zip\"", "win.zip"},
    // No hidden file; the served type's extension, as WebKit gives it.
    {"HiddenFile", "attachment; filename=\".bashrc\"", "bashrc.zip"},
    {"DotDot", "attachment; filename=\"..\"", "download"},
};

class DownloadNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DownloadNameTest, SavedUnderTheNameABrowserReads) {
  const NameCase& c = GetParam();
  DownloadRig rig;
  ASSERT_TRUE(rig.Serving());
  ASSERT_TRUE(rig.Start({rig.Url("/named?" + PercentEncoded(c.disposition))}));
  rig.Click();
  std::string dialog = rig.Window("另存为", 20s);
  ASSERT_FALSE(dialog.empty()) << rig.Output();
  EXPECT_EQ(rig.TransientFor(dialog), rig.Main()) << "the save dialog does not belong to the main window";
  rig.Key(dialog, "Return");
  EXPECT_FALSE(rig.Window("下载完成", 20s).empty()) << rig.Output();
  // The dialog's folder is home: no download folder is set.
  EXPECT_TRUE(ReadFile(rig.Home() + c.saved_as) == rig.served()) << "not saved as " << c.saved_as << "; home holds:\n"
                                                                 << rig.x().Shell("ls -A '" + rig.Home() + "'");
}

INSTANTIATE_TEST_SUITE_P(Names, DownloadNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zl::e2e
