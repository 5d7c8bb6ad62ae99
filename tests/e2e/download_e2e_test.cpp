// The hidden browser's download path against the local test server, on an
// Xvfb display with openbox: the demo program's "打开下载" is clicked, the
// dialogs are answered with xdotool, and what counts is on screen and on disk:
// which windows show, what file the chosen name holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_session.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

struct Running {
  pid_t pid = -1;
  ~Running() { Kill(pid); }
};

// The display, the test server with its served file, and the demo program.
class DownloadRig {
 public:
  explicit DownloadRig(std::size_t served_size = 150'000) : x_(true), dir_(x_.Scratch("")) {
    std::mt19937 random(8);
    served_.resize(served_size);
    for (char& byte : served_) byte = static_cast<char>(random());
    std::ofstream(dir_ + "served.bin", std::ios::binary) << served_;
    x_.Shell("mkdir -p '" + dir_ + "saved'");
    server_.pid = x_.Spawn({"python3", ZL_E2E_DOWNLOAD_SERVER, dir_ + "served.bin", "product.zip",
                            dir_ + "requests.txt", "50"},
                           dir_ + "ports.txt");
    if (WaitForText(dir_ + "ports.txt", "\n", 10s)) std::istringstream(ReadFile(dir_ + "ports.txt")) >> port_ >> tls_port_;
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
  bool Start(const std::vector<std::string>& urls) {
    std::string list;
    for (const std::string& url : urls) list += (list.empty() ? "" : ",") + url;
    program_.pid = x_.Spawn({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", ZL_E2E_DEMO_PROGRAM, "--download-url", list},
                            dir_ + "output.txt");
    main_ = x_.FindWindow("^竹岚软件预览与下载工具$", 10s);
    return !main_.empty();
  }
  pid_t program() const { return program_.pid; }
  void Stop() {
    Kill(program_.pid);
    program_.pid = -1;
  }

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
  Running server_;
  Running program_;
  int port_ = 0;
  int tls_port_ = 0;
  std::string main_;
};

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// --- One click, one outcome -------------------------------------------------

struct OutcomeCase {
  const char* name;
  std::string (*address)(const DownloadRig&);
  bool asks_where;       // a save dialog shows and is answered
  const char* title;     // the download window's title at the end
  const char* reason;    // in the program's message, for failures
  bool file_is_served;   // the chosen name holds the served bytes; otherwise no file at all
};

const OutcomeCase kOutcomes[] = {
    {"WholeFile", [](const DownloadRig& r) { return r.Url("/get"); }, true, "下载完成", "", true},
    // Case 1: the length was announced and half of it came.
    {"CutShortWithLength", [](const DownloadRig& r) { return r.Url("/cut-length"); }, true, "下载失败", "连接中断",
     false},
    {"CutShortInsideAChunk", [](const DownloadRig& r) { return r.Url("/cut-mid-chunk"); }, true, "下载失败",
     "连接中断", false},
    // What cannot be told apart from a whole file: WebKit reports these as
    // finished without an error, and no length was announced. A chunked body
    // cut between chunks (the closing empty chunk missing), and a body with
    // neither length nor chunks, ended by the connection. The served bytes all
    // came, so the file holds them.
    {"ChunkedCutBetweenChunksCannotBeJudged", [](const DownloadRig& r) { return r.Url("/cut-chunked"); }, true,
     "下载完成", "", true},
    {"UndelimitedBodyCannotBeJudged", [](const DownloadRig& r) { return r.Url("/cut-close"); }, true, "下载完成",
     "", true},
    {"NotFound", [](const DownloadRig& r) { return r.Url("/missing"); }, false, "下载失败", "服务器回答 404", false},
    {"BadCertificate", [](const DownloadRig& r) { return r.SecureUrl("/get"); }, false, "下载失败", "证书无效",
     false},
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

}  // namespace
}  // namespace zl::e2e
