// A small program on the GTK toolkit for the end-to-end tests: a window laid
// out like the main window, sized by its created event the same way, whose
// button hands an address to the hidden browser.
//
//   toolkit_demo [--download-url URL[,URL...]] [--picture FILE] [--prepared FILE] [--hover 1]
//                [--block-on-port PORT] [--items COUNT] [--grow 1] [--long-title BYTES]
//
// --download-url with several addresses, separated by commas, hands the next
// one to the browser at each click (the last one again once they are used up).
// --prepared FILE has the worker that sets --picture announce FILE's bytes with
// PreparePicture first.
// --hover 1 adds the hover preview (PreviewWindow and its handlers) with a
// second list item chosen, as the program has once the catalogue is in.
// --keep-preview 1 stops the timer's hover work once the preview has been
// shown, so that the pointer can visit its labels while it stays.
// --block-on-port starts a worker that waits forever for an answer from a
// server on 127.0.0.1, as a stalled catalogue download does.
// --items fills the list from a worker as the catalogue loader does: it clears
// the list, adds COUNT items one by one and chooses the first, then reports
// "filled <item chosen>". Three items it adds before the clear must go with the clear.
// --long-title BYTES adds an item of that many bytes of Chinese text (two a
// character) as the second item, chooses it, and reports "long title added".
// --grow 1 makes the shown window as large as the toolkit allows, far past the
// screen (as a preview sized by a huge picture header is), and reports "grown".
//
// It reports on standard output, one line each: "loaded <picture box handle>
// <window handle>" after the created event, "under <handle>" whenever the
// control under the pointer changes, and "selected <item>" and "closed <item>"
// for the list's events.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/gtk/gtk_toolkit.h"
#include "preview/hover_preview.h"

namespace {

using zl::ControlRef;
using zl::Cp936;
using zl::Property;

struct Options {
  std::string download_url;
  std::string picture;
  std::string prepared;
  bool hover = false;
  bool keep_preview = false;
  int block_on_port = 0;
  int items = 0;
  bool grow = false;
  std::size_t long_title = 0;
};

// Connects and waits for a reply that never comes.
void WaitOnSilentServer(int port) {
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  std::printf("blocked\n");
  std::fflush(stdout);
  char reply;
  [[maybe_unused]] auto got = recv(client, &reply, 1, 0);
}

zl::WindowDesign DemoWindow(zl::Toolkit& toolkit, const Options& options, zl::HoverState& hover) {
  const std::string& download_url = options.download_url;
  const std::string& picture = options.picture;
  const std::string kWindow = "MainWindow";
  zl::WindowDesign design;
  design.name = kWindow;
  design.caption = Cp936("竹岚软件");
  design.width = 518;
  design.height = 396;
  design.minimize_button = true;
  design.esc_closes = true;

  zl::ControlDesign shape = zl::MakeControl("外形框1", zl::ControlKind::kShapeBox, 420, 8, 88, 344);
  zl::ControlDesign browser = zl::MakeControl("互联网浏览器1", zl::ControlKind::kWebBrowser, 136, 160, 200, 128);
  browser.visible = false;
  zl::ControlDesign button = zl::MakeControl("按钮2", zl::ControlKind::kButton, 325, 7, 88, 28);
  button.text = Cp936("打开下载");
  button.disabled = download_url.empty();
  button.font = {16, true};
  zl::ControlDesign list = zl::MakeControl("组合框2", zl::ControlKind::kDropDownList, 8, 8, 312, 27);
  list.items = {Cp936("竹岚图片浏览器")};
  list.current_item = 0;
  if (options.hover) {
    list.items.push_back(Cp936("竹岚截图助手"));
    list.current_item = 1;
  }
  list.font = {19, false};
  zl::ControlDesign progress = zl::MakeControl("进度条1", zl::ControlKind::kProgressBar, 8, 341, 408, 8);
  zl::ControlDesign timer = zl::MakeControl("时钟1", zl::ControlKind::kTimer, 0, 0, 0, 0);
  timer.interval_ms = 100;
  zl::ControlDesign box = zl::MakeControl("图片框1", zl::ControlKind::kPictureBox, 8, 37, 408, 304);
  box.sunken_edge = true;
  design.controls = {shape, browser, button, list, progress, timer, box};

  const ControlRef window = zl::WindowRef(kWindow);
  const ControlRef picture_box{kWindow, "图片框1"};
  design.events.push_back(
      {"", zl::Event::kCreated, [&toolkit, window, picture_box, picture, &hover, options] {
         toolkit.SetText(window, Property::kCaption, Cp936("竹岚软件预览与下载工具"));
         hover.main_box_handle = toolkit.HandleOf(picture_box);
         // Set by the program: raises no selection event.
         const ControlRef choice{window.window, "组合框2"};
         toolkit.SetInt(choice, Property::kCurrentItem, 0);
         toolkit.SetInt(choice, Property::kCurrentItem, toolkit.GetInt(choice, Property::kCurrentItem) + 1);
         if (options.long_title > 0) {
           const std::string words = Cp936("竹岚软件预览与下载工具");
           std::string title;
           title.reserve(options.long_title + words.size());
           while (title.size() < options.long_title) title += words;
           toolkit.ListAddItem(choice, title, 1);
           toolkit.SetInt(choice, Property::kCurrentItem, 1);
           std::printf("long title added\n");
           std::fflush(stdout);
         }
         if (options.items > 0) {
           toolkit.StartThread([&toolkit, choice, count = options.items] {
             for (int i = 0; i < 3; ++i) toolkit.ListAddItem(choice, Cp936("旧") + std::to_string(i), i);
             toolkit.ListClear(choice);
             for (int i = 0; i < count; ++i) toolkit.ListAddItem(choice, Cp936("款") + std::to_string(i), i);
             toolkit.SetInt(choice, Property::kCurrentItem, 0);
             // Changes to the list are made without waiting; a call that waits comes after them all.
             std::printf("filled %d\n", toolkit.GetInt(choice, Property::kCurrentItem));
             std::fflush(stdout);
           });
         }
         if (options.block_on_port > 0) {
           toolkit.StartThread([port = options.block_on_port] { WaitOnSilentServer(port); });
         }
         zl::FrameMetrics frame = toolkit.GetFrameMetrics();
         int box_left = toolkit.GetInt(picture_box, Property::kLeft);
         int box_top = toolkit.GetInt(picture_box, Property::kTop);
         toolkit.SetInt(window, Property::kHeight,
                        frame.caption_height + box_top + frame.frame_height * 2 +
                            toolkit.GetInt(picture_box, Property::kHeight) + 8);
         toolkit.SetInt(window, Property::kWidth,
                        toolkit.GetInt(picture_box, Property::kWidth) + frame.frame_width * 2 + box_left * 2);
         if (!picture.empty()) {
           // From a worker, as the program's picture loads come.
           toolkit.StartThread([&toolkit, picture_box, picture, prepared = options.prepared] {
             if (!prepared.empty()) {
               std::ifstream file(prepared, std::ios::binary);
               toolkit.PreparePicture(zl::Bytes{std::istreambuf_iterator<char>(file), {}});
             }
             std::ifstream file(picture, std::ios::binary);
             zl::Bytes bytes{std::istreambuf_iterator<char>(file), {}};
             toolkit.SetBytes(picture_box, Property::kPicture, bytes);
             bool same = toolkit.GetBytes(picture_box, Property::kPicture) == bytes;
             std::printf("picture %s\n", same ? "kept" : "changed");
             std::fflush(stdout);
           });
         }
         std::printf("loaded %lu %lu\n", static_cast<unsigned long>(toolkit.HandleOf(picture_box)),
                     static_cast<unsigned long>(toolkit.HandleOf(window)));
         std::fflush(stdout);
       }});
  design.events.push_back({"", zl::Event::kCanBeClosed, [&toolkit] { toolkit.ExitProgram(0); }});
  const ControlRef list_ref{kWindow, "组合框2"};
  design.events.push_back({"组合框2", zl::Event::kListItemSelected, [&toolkit, list_ref] {
                             std::printf("selected %d\n", toolkit.GetInt(list_ref, Property::kCurrentItem));
                             std::fflush(stdout);
                           }});
  design.events.push_back({"组合框2", zl::Event::kListClosed, [&toolkit, list_ref] {
                             std::printf("closed %d\n", toolkit.GetInt(list_ref, Property::kCurrentItem));
                             std::fflush(stdout);
                           }});
  auto clicks = std::make_shared<std::size_t>(0);
  design.events.push_back({"按钮2", zl::Event::kClicked, [&toolkit, kWindow, download_url, clicks] {
                             std::vector<std::string> urls;
                             for (std::size_t at = 0; at <= download_url.size();) {
                               std::size_t comma = std::min(download_url.find(',', at), download_url.size());
                               urls.push_back(download_url.substr(at, comma - at));
                               at = comma + 1;
                             }
                             const std::string& url = urls[std::min(*clicks, urls.size() - 1)];
                             ++*clicks;
                             toolkit.BrowserNavigate({kWindow, "互联网浏览器1"}, Cp936(url));
                           }});
  auto last_under = std::make_shared<zl::NativeHandle>(~zl::NativeHandle{0});
  if (options.hover) {
    design.events.push_back(
        {"图片框1", zl::Event::kMouseMoved, [&toolkit, &hover] { zl::OnMainPictureMouseMoved(toolkit, hover); }});
  }
  design.events.push_back({"时钟1", zl::Event::kTimer, [&toolkit, last_under, &hover, options] {
                             static bool grown = false;
                             if (options.grow && !grown) {
                               grown = true;
                               const ControlRef shown = zl::WindowRef("MainWindow");
                               toolkit.SetInt(shown, Property::kWidth, zl::kMaxSize);
                               toolkit.SetInt(shown, Property::kHeight, zl::kMaxSize);
                               std::printf("grown\n");
                               std::fflush(stdout);
                             }
                             static bool preview_shown = false;
                             if (options.hover && !(options.keep_preview && preview_shown)) {
                               zl::OnMainTimer(toolkit, hover);
                               preview_shown =
                                   toolkit.GetInt(zl::WindowRef("PreviewWindow"), Property::kVisible) != 0 &&
                                   toolkit.IsLoaded(zl::WindowRef("PreviewWindow"));
                             }
                             zl::NativeHandle under = toolkit.WindowUnderCursor();
                             if (under == *last_under) return;
                             *last_under = under;
                             std::printf("under %lu\n", static_cast<unsigned long>(under));
                             std::fflush(stdout);
                           }});
  return design;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--download-url") options.download_url = argv[i + 1];
    if (option == "--picture") options.picture = argv[i + 1];
    if (option == "--prepared") options.prepared = argv[i + 1];
    if (option == "--hover") options.hover = std::string(argv[i + 1]) == "1";
    if (option == "--keep-preview") options.keep_preview = std::string(argv[i + 1]) == "1";
    if (option == "--block-on-port") options.block_on_port = std::atoi(argv[i + 1]);
    if (option == "--items") options.items = std::atoi(argv[i + 1]);
    if (option == "--grow") options.grow = std::string(argv[i + 1]) == "1";
    if (option == "--long-title") options.long_title = std::strtoul(argv[i + 1], nullptr, 10);
  }
  std::unique_ptr<zl::Toolkit> toolkit = zl::CreateGtkToolkit();
  if (!toolkit) return 1;
  static zl::HoverState hover;
  toolkit->RegisterWindow(DemoWindow(*toolkit, options, hover));
  if (options.hover) toolkit->RegisterWindow(zl::PreviewWindowDesign(*toolkit, hover));
  toolkit->LoadWindow("MainWindow");
  toolkit->RunEventLoop();
  return 0;
}
