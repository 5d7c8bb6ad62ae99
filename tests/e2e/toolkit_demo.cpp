// A small program on the GTK toolkit for the end-to-end tests: the program's own
// two windows, their handlers instrumented, with no catalogue. Its button hands
// an address of the command line to the hidden browser.
//
//   toolkit_demo [--download-url URL[,URL...]] [--picture FILE] [--prepared FILE] [--hover 1]
//                [--block-on-port PORT] [--items COUNT] [--grow 1] [--long-title BYTES]
//
// --download-url with several addresses, separated by commas, hands the next
// one to the browser at each click (the last one again once they are used up).
// --prepared FILE has the worker that sets --picture announce FILE's bytes with
// PreparePicture first.
// --hover 1 runs the hover preview's handlers, with a second list item chosen,
// as the program has once the catalogue is in; without it the preview stays shut.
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

#include "app/main_window.h"
#include "app/preview_window.h"
#include "app/process_state.h"
#include "app/window_controls.h"
#include "platform/text/code_page.h"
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

// The binding of `event` on `control` in `design`; added when there is none.
std::function<void()>& HandlerOf(zl::WindowDesign& design, const std::string& control, zl::Event event) {
  for (zl::EventBinding& binding : design.events) {
    if (binding.control == control && binding.event == event) return binding.handler;
  }
  design.events.push_back({control, event, {}});
  return design.events.back().handler;
}

// Runs `extra` after the program's own handler of that event.
void AddAfter(zl::WindowDesign& design, const std::string& control, zl::Event event, std::function<void()> extra) {
  std::function<void()>& handler = HandlerOf(design, control, event);
  handler = [own = std::move(handler), extra = std::move(extra)] {
    if (own) own();
    extra();
  };
}

// The program's main window with the demo's workers and reports.
zl::WindowDesign DemoWindow(zl::Toolkit& toolkit, const Options& options, zl::ProcessState& state) {
  using namespace zl::main_window;
  const std::string& download_url = options.download_url;
  const std::string& picture = options.picture;
  zl::HoverState& hover = state.hover;
  // No loaders: nothing is fetched, the options below stand in for the catalogue.
  zl::WindowDesign design = zl::MainWindowDesign(toolkit, state, zl::Loaders{});

  const ControlRef window = zl::WindowRef(kWindow);
  const ControlRef picture_box = Control(kPictureBox);
  AddAfter(design, "", zl::Event::kCreated, [&toolkit, window, picture_box, picture, options] {
    const ControlRef choice = Control(kProductList);
    if (options.hover) toolkit.ListAddItem(choice, Cp936("竹岚截图助手"), 1);
    if (!options.download_url.empty()) toolkit.SetFlag(Control(kDownloadButton), Property::kDisabled, false);
    // Set by the program: raises no selection event.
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
  });
  const ControlRef list_ref = Control(kProductList);
  AddAfter(design, kProductList, zl::Event::kListItemSelected, [&toolkit, list_ref] {
    std::printf("selected %d\n", toolkit.GetInt(list_ref, Property::kCurrentItem));
    std::fflush(stdout);
  });
  AddAfter(design, kProductList, zl::Event::kListClosed, [&toolkit, list_ref] {
    std::printf("closed %d\n", toolkit.GetInt(list_ref, Property::kCurrentItem));
    std::fflush(stdout);
  });
  auto clicks = std::make_shared<std::size_t>(0);
  // In place of the program's handler, which takes the address from the catalogue.
  HandlerOf(design, kDownloadButton, zl::Event::kClicked) = [&toolkit, download_url, clicks] {
    std::vector<std::string> urls;
    for (std::size_t at = 0; at <= download_url.size();) {
      std::size_t comma = std::min(download_url.find(',', at), download_url.size());
      urls.push_back(download_url.substr(at, comma - at));
      at = comma + 1;
    }
    const std::string& url = urls[std::min(*clicks, urls.size() - 1)];
    ++*clicks;
    toolkit.BrowserNavigate(Control(kBrowser), Cp936(url));
  };
  auto last_under = std::make_shared<zl::NativeHandle>(~zl::NativeHandle{0});
  // Without --hover the preview stays out of the way of the pointer reports.
  if (!options.hover) HandlerOf(design, kPictureBox, zl::Event::kMouseMoved) = [] {};
  // In place of the program's handler, which runs the hover work at every tick.
  HandlerOf(design, kTimer, zl::Event::kTimer) = [&toolkit, last_under, &hover, options] {
    static bool grown = false;
    if (options.grow && !grown) {
      grown = true;
      const ControlRef shown = zl::WindowRef(kWindow);
      toolkit.SetInt(shown, Property::kWidth, zl::kMaxSize);
      toolkit.SetInt(shown, Property::kHeight, zl::kMaxSize);
      std::printf("grown\n");
      std::fflush(stdout);
    }
    static bool preview_shown = false;
    if (options.hover && !(options.keep_preview && preview_shown)) {
      zl::OnMainTimer(toolkit, zl::ControlsForHover(), hover);
      const ControlRef preview = zl::WindowRef(zl::preview_window::kWindow);
      preview_shown = toolkit.GetInt(preview, Property::kVisible) != 0 && toolkit.IsLoaded(preview);
    }
    zl::NativeHandle under = toolkit.WindowUnderCursor();
    if (under == *last_under) return;
    *last_under = under;
    std::printf("under %lu\n", static_cast<unsigned long>(under));
    std::fflush(stdout);
  };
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
  static zl::ProcessState state;
  toolkit->RegisterWindow(DemoWindow(*toolkit, options, state));
  toolkit->RegisterWindow(zl::PreviewWindowDesign(*toolkit, state.hover));
  toolkit->LoadWindow(zl::main_window::kWindow);
  toolkit->RunEventLoop();
  return 0;
}
