// The hidden browser's download path against a local server: the "另存为"
// dialog is answered with xdotool, the saved bytes match the served ones, and
// the small download window closes itself when done.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "tests/e2e/x_session.h"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;

struct Running {
  pid_t pid = -1;
  ~Running() { Kill(pid); }
};

std::string WriteServedFile(const std::string& path) {
  std::mt19937 random(8);
  std::string bytes(150'000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

TEST(DownloadTest, SaveDialogAnswerWritesTheServedBytes) {
  XSession x(true);
  std::string dir = x.Scratch("");
  std::string served = WriteServedFile(dir + "zl-e2e-served.bin");
  std::string target = dir + "zl-e2e-saved/saved-product.zip";
  x.Shell("rm -rf '" + dir + "zl-e2e-saved' && mkdir -p '" + dir + "zl-e2e-saved'");

  Running server;
  std::string port_file = dir + "zl-e2e-port.txt";
  server.pid = x.Spawn({"python3", ZL_E2E_DOWNLOAD_SERVER, dir + "zl-e2e-served.bin", "product.zip"}, port_file);
  ASSERT_TRUE(WaitForText(port_file, "\n", 5s));
  std::string url = "http://127.0.0.1:" + ReadFile(port_file).substr(0, ReadFile(port_file).find('\n')) + "/get";

  Running program;
  program.pid = x.Spawn({ZL_E2E_DEMO_PROGRAM, "--download-url", url}, dir + "zl-e2e-output.txt");
  std::string window = x.FindWindow("竹岚软件预览与下载工具", 10s);
  ASSERT_FALSE(window.empty());
  Geometry client = x.ClientGeometry(window);
  // The button 按钮2 lies at (325, 7), 88 x 28.
  x.Shell("xdotool mousemove " + std::to_string(client.x + 369) + " " + std::to_string(client.y + 21) + " click 1");

  std::string dialog = x.FindWindow("^另存为$", 20s);
  ASSERT_FALSE(dialog.empty()) << "no save dialog";
  // The suggested name is offered; the test types a whole path over it.
  x.Shell("xdotool windowactivate --sync " + dialog + " key ctrl+a");
  x.Shell("xdotool type --delay 5 '" + target + "'");
  x.Shell("xdotool key Return");

  std::string progress = x.FindWindow("^下载$", 5s);
  EXPECT_FALSE(progress.empty()) << "no download window";
  bool saved = false;
  for (int i = 0; i < 300 && !saved; ++i) {
    saved = ReadFile(target) == served;
    if (!saved) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(saved) << "the saved file differs from the served one; the folder holds:\n"
                     << x.Shell("ls -la '" + dir + "zl-e2e-saved'");
  // Done: the download window closes itself.
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = x.FindWindow("^下载$", 0ms).empty();
    if (!closed) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(closed) << "the download window stayed open";
}

}  // namespace
}  // namespace zl::e2e
