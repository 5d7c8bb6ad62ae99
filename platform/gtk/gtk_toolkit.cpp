#include "platform/gtk/gtk_toolkit.h"

#include <fontconfig/fontconfig.h>

#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text/code_page.h"
#include "platform/gtk/browser_loader.h"
#include "platform/gtk/x11_window.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/program_icon.h"
#include "platform/gtk/accessibility_bus.h"
#include "platform/gtk/style_sheet.h"
#include "platform/picture/partial_picture.h"
#include "platform/picture/picture_decode.h"
#include "platform/gtk/ui_thread.h"
#include "platform/diagnostic.h"

namespace zl {
namespace {

using gtk::LoadedControl;
using gtk::LoadedWindow;
using gtk::OnUiThread;
using gtk::RunOnUiThread;

// GtkFixed would keep the theme's minimum sizes; the designs are exact.
constexpr char kControlStyle[] = R"css(
.zl-client button, .zl-client combobox button {
  min-height: 0; min-width: 0; padding: 0 4px;
}
.zl-client progressbar, .zl-client progressbar trough, .zl-client progressbar progress {
  min-width: 0; min-height: 0;
}
.zl-client progressbar trough, .zl-client progressbar progress { min-height: 6px; }
)css";

// The drop-down's arrow comes from GTK's own built-in icons, not the icon
// theme: looking it up there made the first paint read the theme's index files
// (some 8 ms). The theme is read later, when a dialog needs it.
constexpr char kBuiltInArrowIcon[] = "/org/gtk/libgtk/icons/16x16/status/pan-down-symbolic.symbolic.png";

std::string ControlStyle() {
  std::string style = kControlStyle;
  if (g_resources_get_info(kBuiltInArrowIcon, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
    style += std::string(".zl-client combobox arrow { -gtk-icon-source: -gtk-recolor(url(\"resource://") +
             kBuiltInArrowIcon + "\")); }\n";
  }
  return style;
}

constexpr guint kFrameWaitMs = 1000;

int IntOf(const PropertyValue& value, bool* ok) {
  const int* held = std::get_if<int>(&value);
  *ok = held != nullptr;
  return held ? *held : 0;
}

class GtkToolkit final : public Toolkit {
 public:
  void RegisterWindow(WindowDesign design) override {
    RunOnUiThread([&] {
      std::string name = design.name;
      designs_[name] = std::move(design);
    });
  }

  PropertyValue GetProperty(const ControlRef& target, Property number) override {
    return RunOnUiThread([&] { return Get(target, number); });
  }

  void SetProperty(const ControlRef& target, Property number, PropertyValue value) override {
    if (number == Property::kCurrentItem && !target.IsWindow()) {
      bool ok = false;
      const int item = IntOf(value, &ok);
      if (ok) ChangeList({target, ListChange::kSelect, {}, item});
      return;
    }
    gtk::ShowablePicture picture;
    if (number == Property::kPicture) {
      // Decoding happens here, on the caller's thread; only the result crosses.
      if (const Bytes* bytes = std::get_if<Bytes>(&value)) picture = TakePrepared(*bytes);
    }
    RunOnUiThread([&] { Set(target, number, value, std::move(picture)); });
  }

  void LoadWindow(const std::string& window) override {
    RunOnUiThread([&] { Load(window); });
  }

  bool IsLoaded(const ControlRef& target) override {
    return RunOnUiThread(
        [&] { return target.IsWindow() ? FindWindow(target.window) != nullptr : FindControl(target) != nullptr; });
  }

  NativeHandle HandleOf(const ControlRef& target) override {
    return RunOnUiThread([&]() -> NativeHandle {
      if (target.IsWindow()) {
        LoadedWindow* window = FindWindow(target.window);
        return window ? window->handle() : 0;
      }
      LoadedControl* control = FindControl(target);
      return control ? control->handle : 0;
    });
  }

  void SetZOrder(const std::string& window, int order) override {
    RunOnUiThread([&] {
      LoadedWindow* loaded = FindWindow(window);
      // Keep-above changes the stacking only: no activation, move or resize.
      if (!loaded || order != 3) return;
      loaded->window().set_keep_above(true);
      // A popup has no window manager to keep it above: it is raised itself.
      if (loaded->design().popup && loaded->mapped) loaded->window().get_window()->raise();
    });
  }

  Point CursorPosition() override {
    return RunOnUiThread([] {
      int x = 0, y = 0;
      gdk_device_get_position(Pointer(), nullptr, &x, &y);
      return Point{x, y};
    });
  }

  Rect WorkAreaAt(Point point) override {
    return RunOnUiThread([point] {
      // Application pixels, as the pointer's position: GDK_SCALE divides both.
      GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), point.x, point.y);
      GdkRectangle area{0, 0, 0, 0};
      if (monitor) gdk_monitor_get_workarea(monitor, &area);
      return Rect{area.x, area.y, area.width, area.height};
    });
  }

  NativeHandle WindowUnderCursor() override {
    return RunOnUiThread([this]() -> NativeHandle {
      // The windows' own crossing events first: XWayland keeps the position
      // where the pointer left it for another client or output, and asked
      // then would still name our window there.
      bool inside_any = false;
      for (const auto& [name, window] : windows_) inside_any = inside_any || window->pointer_inside;
      if (!inside_any) return 0;
      // Null when another program's window or the desktop is under the pointer.
      GdkWindow* under = gdk_device_get_window_at_position(Pointer(), nullptr, nullptr);
      if (!under) return 0;
      gpointer user_data = nullptr;
      gdk_window_get_user_data(under, &user_data);
      for (auto* widget = static_cast<GtkWidget*>(user_data); widget; widget = gtk_widget_get_parent(widget)) {
        auto found = handles_.find(widget);
        if (found != handles_.end()) return found->second;
      }
      return 0;
    });
  }

  FrameMetrics GetFrameMetrics() override {
    return RunOnUiThread([this] { return metrics_; });
  }

  // A worker does not wait for the changes it makes to a list, the choice of
  // its item included: they are queued, and the user-interface thread carries
  // out all that are queued in one go, so that no frame is drawn between a clear
  // and the items that follow it. Every call to that thread keeps its order, so
  // a later call that waits comes after the changes.
  void ListClear(const ControlRef& list) override { ChangeList({list, ListChange::kClear, {}, 0}); }

  void ListAddItem(const ControlRef& list, const Text& text, int value) override {
    ChangeList({list, ListChange::kAdd, text, value});
  }

  void ListAddItems(const ControlRef& list, std::vector<ListItem> items) override {
    // Made into lines here, on the caller's thread: the user-interface thread
    // only puts them in, and the items go before it does.
    ChangeList({list, ListChange::kAddMany, {}, 0, gtk::MakeListLines(items)});
  }

  struct ListChange {
    enum Kind { kClear, kAdd, kAddMany, kSelect };
    ControlRef list;
    Kind kind;
    Text text;                  // kAdd
    int value;                  // kAdd: the item's value; kSelect: the item chosen
    gtk::ListLines lines = {};  // kAddMany
  };

  void ChangeList(ListChange change) {
    if (OnUiThread()) {
      ApplyQueuedListChanges();  // the changes a worker made before this come first
      Apply(change);
      return;
    }
    bool post = false;
    {
      std::lock_guard lock(list_changes_mutex_);
      list_changes_.push_back(std::move(change));
      post = !std::exchange(list_changes_posted_, true);
    }
    if (post) gtk::PostToUiThread(new std::packaged_task<void()>([this] { ApplyQueuedListChanges(); }));
  }

  void ApplyQueuedListChanges() {
    std::vector<ListChange> changes;
    {
      std::lock_guard lock(list_changes_mutex_);
      changes = std::exchange(list_changes_, {});
      list_changes_posted_ = false;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
      // Batches queued one after another for a list go in as one: its model is
      // let go and taken again once, however many came.
      ListChange& change = changes[i];
      for (; change.kind == ListChange::kAddMany && i + 1 < changes.size() &&
             changes[i + 1].kind == ListChange::kAddMany && changes[i + 1].list == change.list;
           ++i) {
        gtk::ListLines& next = changes[i + 1].lines;
        change.lines.text += next.text;
        change.lines.values.insert(change.lines.values.end(), next.values.begin(), next.values.end());
        next = {};
      }
      Apply(change);
    }
  }

  void Apply(const ListChange& change) {
    LoadedWindow* window = FindWindow(change.list.window);
    LoadedControl* control = window ? window->Find(change.list.control) : nullptr;
    if (!control || !control->combo) return;
    if (change.kind == ListChange::kSelect) {
      window->SetCurrentItem(*control, change.value);
      return;
    }
    if (change.kind == ListChange::kAdd) {
      control->combo->append(gtk::ListLineText(change.text));
      control->item_values.push_back(change.value);
      return;
    }
    if (change.kind == ListChange::kAddMany) {
      gtk::AppendListLines(*control, change.lines);
      return;
    }
    control->setting_item = true;
    control->combo->remove_all();
    control->setting_item = false;
    control->item_values.clear();
    control->state.current_item = -1;
  }

  void StartThread(std::function<void()> routine) override {
    // held_threads_ is the user-interface thread's alone: a worker must not read it.
    if (OnUiThread() && held_threads_) {
      held_threads_->push_back(std::move(routine));
      return;
    }
    std::thread(std::move(routine)).detach();
  }

  void PreparePicture(const Bytes& bytes) override {
    Prepared prepared;
    if (!bytes.empty()) prepared = {bytes, gtk::MakeShowable(DecodePicture(bytes))};
    std::lock_guard lock(prepared_mutex_);
    prepared_ = std::move(prepared);
  }

  void SetPictureOnBoxes(const std::vector<ControlRef>& boxes, Bytes bytes) override {
    // Decoded once, on the caller's thread; each box takes its own view of it.
    const gtk::ShowablePicture picture = TakePrepared(bytes);
    RunOnUiThread([&] {
      for (const ControlRef& box : boxes) {
        LoadedControl* control = FindControl(box);
        if (!control || !control->picture) continue;
        EndPartial(*control);
        control->picture_bytes = bytes;
        control->picture->SetPicture(picture);
      }
    });
  }

  void ShowPartialPicture(const std::vector<ControlRef>& boxes, std::uint64_t transfer,
                          std::span<const std::uint8_t> so_far) override {
    // Decoded on the user-interface thread: the boxes paint from the pixels the
    // decoder writes into, so no other thread may write them meanwhile.
    RunOnUiThread([&] {
      if (so_far.empty()) {
        // The boxes keep the pixels they show; the decoder's state goes.
        if (partial_ && partial_->transfer == transfer) partial_.reset();
        return;
      }
      if (!partial_ || partial_->transfer != transfer) {
        partial_.reset();
        partial_ = std::make_unique<Partial>();
        partial_->transfer = transfer;
      }
      partial_->picture.Grow(so_far);
      const PictureAnimation shown = partial_->picture.Shown();
      for (const ControlRef& box : boxes) {
        LoadedControl* control = FindControl(box);
        if (!control || !control->picture || control->partial_ended == transfer) continue;
        // Nothing shows until the header has come; a refused start clears the box it was shown on.
        if (!shown && control->partial_transfer != transfer) continue;
        control->partial_transfer = transfer;
        Bytes().swap(control->picture_bytes);
        control->picture->SetPicture({shown, {}});
      }
      DropUnshownPartial();
    });
  }

  Size ShownPictureSize(const ControlRef& box) override {
    return RunOnUiThread([&]() -> Size {
      LoadedControl* control = FindControl(box);
      return control && control->picture ? control->picture->ShownSize() : Size{};
    });
  }

  void BrowserNavigate(const ControlRef& browser, const Text& address) override {
    RunOnUiThread([&] {
      LoadedControl* control = FindControl(browser);
      if (!control || control->state.kind != ControlKind::kWebBrowser) return;
      const gtk::BrowserModule* module = gtk::LoadBrowserModule();
      if (!module) return;
      if (!control->browser) {
        control->browser = module->create();
        // A page still running must not outlive the program in its web process.
        cleanups_.push_back([module, browser = control->browser] { module->end_pages(browser); });
        if (LoadedWindow* window = FindWindow(browser.window)) {
          module->set_window(control->browser, window->window().gobj());
        }
      }
      module->navigate(control->browser, Utf8FromCp936(address).c_str());
    });
  }

  void SetAccessibleName(const ControlRef& target, const Text& name) override {
    RunOnUiThread([&] {
      const std::string utf8 = Utf8FromCp936(name);
      if (AtkObject* accessible = AccessibleOf(target)) atk_object_set_name(accessible, utf8.c_str());
      LoadedControl* control = target.IsWindow() ? nullptr : FindControl(target);
      if (control && control->combo) gtk::NameOpenList(*control->combo);
    });
  }

  void SetAccessibleDescription(const ControlRef& target, const Text& description) override {
    RunOnUiThread([&] {
      if (AtkObject* accessible = AccessibleOf(target)) {
        atk_object_set_description(accessible, Utf8FromCp936(description).c_str());
      }
    });
  }

  void SetToolTip(const ControlRef& target, const Text& text) override {
    RunOnUiThread([&] {
      GtkWidget* widget = WidgetOf(target);
      if (!widget) return;
      gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : Utf8FromCp936(text).c_str());
    });
  }

  void RegisterExitCleanup(std::function<void()> cleanup) override {
    RunOnUiThread([&] { cleanups_.push_back(std::move(cleanup)); });
  }

  void RunEventLoop() override {
    if (windows_.empty()) return;
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }

  [[noreturn]] void ExitProgram(int code) override {
    RunOnUiThread([&] {
      for (auto& cleanup : cleanups_) cleanup();
      std::fflush(nullptr);
      gdk_display_flush(gdk_display_get_default());
      // At once: workers blocked in network calls still use what destructors
      // and atexit handlers would free.
      _exit(code);
    });
    _exit(code);  // not reached: the user-interface thread has ended the process
  }

 private:
  static GdkDevice* Pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

  LoadedWindow* FindWindow(const std::string& name) {
    auto found = windows_.find(name);
    return found == windows_.end() ? nullptr : found->second.get();
  }

  LoadedControl* FindControl(const ControlRef& target) {
    LoadedWindow* window = FindWindow(target.window);
    return window ? window->Find(target.control) : nullptr;
  }

  // The widget of a loaded window or drawn control; null for the others.
  GtkWidget* WidgetOf(const ControlRef& target) {
    if (target.IsWindow()) {
      LoadedWindow* window = FindWindow(target.window);
      return window ? GTK_WIDGET(window->window().gobj()) : nullptr;
    }
    LoadedControl* control = FindControl(target);
    return control && control->widget ? control->widget->gobj() : nullptr;
  }

  AtkObject* AccessibleOf(const ControlRef& target) {
    GtkWidget* widget = WidgetOf(target);
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
  }

  // Outer size to client size, with the same metrics that GetFrameMetrics gives.
  int ClientWidth(const LoadedWindow& window) const {
    int frame = window.design().framed ? 2 * metrics_.frame_width : 0;
    return std::max(window.outer_width - frame, 0);
  }
  int ClientHeight(const LoadedWindow& window) const {
    int frame = window.design().framed ? metrics_.caption_height + 2 * metrics_.frame_height : 0;
    return std::max(window.outer_height - frame, 0);
  }

  void MoveWindow(LoadedWindow& window) {
    window.window().move(window.left, window.top);
    // GTK folds the move of a mapped window into its next size request, which
    // the window manager may place by its own rules: ask for the move directly.
    if (window.mapped) window.window().get_window()->move(window.left, window.top);
  }

  void ApplySize(LoadedWindow& window) {
    window.client().SetDesignSize(ClientWidth(window), ClientHeight(window));
    window.window().resize(std::max(ClientWidth(window), 1), std::max(ClientHeight(window), 1));
    // GTK paints through an off-screen copy of the part to redraw, which after a
    // resize is the whole window: for a preview sized by a picture header that
    // claims 60000 x 60000, a 4 GB copy in the display server and seconds of its
    // time. A window past the screen is painted directly: the server draws only
    // what can be seen.
    const Glib::RefPtr<Gdk::Window> root = window.window().get_screen()->get_root_window();
    const bool fits = ClientWidth(window) <= root->get_width() && ClientHeight(window) <= root->get_height();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(GTK_WIDGET(window.window().gobj()), fits);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void Raise(const std::string& window, const std::string& control, Event event) {
    auto design = designs_.find(window);
    if (design == designs_.end()) return;
    std::vector<std::function<void()>> handlers;
    for (const EventBinding& binding : design->second.events) {
      if (binding.control == control && binding.event == event && binding.handler) handlers.push_back(binding.handler);
    }
    for (auto& handler : handlers) handler();
  }

  // The close button or Esc. A window whose browser still downloads asks
  // first; the browser module closes it once the user chose to quit.
  void Close(const std::string& name) {
    if (LoadedWindow* window = FindWindow(name)) {
      for (auto& control : window->controls()) {
        if (!control->browser) continue;
        closing_ = name;  // asked again meanwhile, the same question is raised
        auto close = +[](void* toolkit) {
          auto* self = static_cast<GtkToolkit*>(toolkit);
          self->CloseNow(self->closing_);
        };
        if (gtk::LoadBrowserModule()->may_close(control->browser, close, this) == 0) return;
      }
    }
    CloseNow(name);
  }

  void CloseNow(const std::string& name) {
    Raise(name, {}, Event::kCanBeClosed);
    if (!FindWindow(name)) return;
    Raise(name, {}, Event::kWillBeDestroyed);
    Unload(name);
  }

  void Unload(const std::string& name) {
    auto found = windows_.find(name);
    if (found == windows_.end()) return;
    LoadedWindow* window = found->second.release();
    windows_.erase(found);
    for (auto it = handles_.begin(); it != handles_.end();) {
      it = it->second == window->handle() || IsControlOf(*window, it->second) ? handles_.erase(it) : std::next(it);
    }
    window->window().hide();
    DropUnshownPartial();
    // The signal that asked for the close is still running on these widgets.
    Glib::signal_idle().connect_once([window] { delete window; });
    if (windows_.empty() && loop_) g_main_loop_quit(loop_);
  }

  static bool IsControlOf(LoadedWindow& window, NativeHandle handle) {
    for (auto& control : window.controls()) {
      if (control->handle == handle) return true;
    }
    return false;
  }

  static void Show(LoadedWindow& window) {
    window.activate_on_map = true;  // a window shown at its load is active, too
    window.window().show();
  }

  // The created event sizes a framed window by the frame metrics, so they are
  // asked of the window manager first. Most tell them before the map (those
  // were asked when the window was made), and the window then appears at its
  // final size; the others tell them only once the window is mapped, so it is
  // shown for that.
  void LearnFrameMetrics(LoadedWindow& window, bool asked_before_map) {
    if (!window.design().framed) return;
    if (!asked_before_map) {
      if (!gtk::WindowManagerPublishesFrames(gdk_screen_get_default())) return;
      Show(window);
    }
    const std::optional<gtk::FrameExtents> extents =
        gtk::WaitForFrameExtents(window.window().get_window()->gobj(), kFrameWaitMs);
    if (!extents) return;
    metrics_.frame_width = (extents->left + extents->right) / 2;
    metrics_.frame_height = extents->bottom;
    metrics_.caption_height = extents->top - extents->bottom;
  }

  // Threads that a created event starts begin once the window is on screen:
  // started at once, they took the processor from the window manager and the
  // display server, and the window appeared some 10 ms later. The wait is
  // bounded as the map may never come.
  void StartWhenMapped(LoadedWindow& window, std::vector<std::function<void()>> routines) {
    if (routines.empty()) return;
    auto pending = std::make_shared<std::vector<std::function<void()>>>(std::move(routines));
    auto start = [pending] {
      for (auto& routine : std::exchange(*pending, {})) std::thread(std::move(routine)).detach();
    };
    window.window().signal_map_event().connect(
        [start](GdkEventAny*) {
          start();
          return false;
        },
        false);
    Glib::signal_timeout().connect_once(start, kFrameWaitMs);
  }

  Point CentredAt(int width, int height) const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2};
  }

  void Load(const std::string& name) {
    if (FindWindow(name)) return;
    auto design = designs_.find(name);
    // A programming error: every window the program loads is registered first.
    if (design == designs_.end()) throw std::invalid_argument("window " + name + " has no design");
    std::map<Property, int> stored = std::move(pending_[name]);
    pending_.erase(name);
    auto value_or = [&stored](Property number, int fallback) {
      auto found = stored.find(number);
      return found == stored.end() ? fallback : found->second;
    };
    const bool ask_frame_extents = value_or(Property::kVisible, 1) != 0 && design->second.framed &&
                                   gtk::WindowManagerEstimatesFrames(gdk_screen_get_default());

    gtk::WindowHooks hooks;
    hooks.new_handle = [this] { return next_handle_++; };
    hooks.raise = [this, name](const std::string& control, Event event) { Raise(name, control, event); };
    hooks.close_requested = [this, name] { Close(name); };
    // Asked as soon as the window exists: the window manager answers while the
    // controls are built.
    hooks.realized = [ask_frame_extents](GdkWindow* native) {
      if (ask_frame_extents) gtk::RequestFrameExtents(native);
    };
    auto owned = std::make_unique<LoadedWindow>(design->second, std::move(hooks));
    LoadedWindow& window = *owned;
    window.outer_width = ClampSize(value_or(Property::kWidth, design->second.width));
    window.outer_height = ClampSize(value_or(Property::kHeight, design->second.height));
    Point centred = CentredAt(design->second.width, design->second.height);
    window.left = ClampPosition(value_or(Property::kLeft, centred.x));
    window.top = ClampPosition(value_or(Property::kTop, centred.y));
    window.visible = value_or(Property::kVisible, 1) != 0;
    window.client().set_sensitive(value_or(Property::kDisabled, 0) == 0);

    windows_[name] = std::move(owned);
    handles_[GTK_WIDGET(window.window().gobj())] = window.handle();
    handles_[GTK_WIDGET(window.client().gobj())] = window.handle();
    for (auto& control : window.controls()) {
      if (control->widget) handles_[control->widget->gobj()] = control->handle;
    }

    ApplySize(window);
    window.window().move(window.left, window.top);
    window.client().show_all();
    if (window.visible) {
      // Nothing else runs meanwhile: the window is still loaded afterwards.
      LearnFrameMetrics(window, ask_frame_extents);
      ApplySize(window);  // the client size follows from the metrics
    }
    std::vector<std::function<void()>> started_by_created;
    std::vector<std::function<void()>>* outer = std::exchange(held_threads_, &started_by_created);
    Raise(name, {}, Event::kCreated);
    held_threads_ = outer;
    // Shown once the created event has sized it.
    LoadedWindow* shown = FindWindow(name);
    if (shown && shown->visible && !shown->window().get_visible()) {
      Show(*shown);
      gdk_display_flush(gdk_display_get_default());  // the map goes out before the work below
    }
    if (shown && shown->visible && !shown->mapped) {
      StartWhenMapped(*shown, std::move(started_by_created));
    } else {
      for (auto& routine : started_by_created) std::thread(std::move(routine)).detach();
    }
    // The first paint waits for the font configuration, which Pango would read
    // on a thread of its own meanwhile. Read here, while the window manager maps
    // the window, it costs this thread no more than that wait, without depending
    // on how soon the other thread gets a core.
    FcInit();
    if (LoadedWindow* still = FindWindow(name)) still->StartTimers();
  }

  PropertyValue Get(const ControlRef& target, Property number) {
    if (target.IsWindow()) return GetWindow(target.window, number);
    LoadedControl* control = FindControl(target);
    if (!control) return 0;
    const ControlDesign& state = control->state;
    switch (number) {
      case Property::kLeft:
        return state.left;
      case Property::kTop:
        return state.top;
      case Property::kWidth:
        return state.width;
      case Property::kHeight:
        return state.height;
      case Property::kVisible:
        return state.visible ? 1 : 0;
      case Property::kDisabled:
        return state.disabled ? 1 : 0;
      case Property::kCaption:
        return state.text;
      case Property::kPicture:
        return control->picture_bytes;
      case Property::kCurrentItem:
        return control->combo ? control->combo->get_active_row_number() : -1;
    }
    return 0;
  }

  PropertyValue GetWindow(const std::string& name, Property number) {
    LoadedWindow* window = FindWindow(name);
    if (!window) {
      auto design = designs_.find(name);
      auto stored = pending_.find(name);
      if (stored != pending_.end()) {
        auto found = stored->second.find(number);
        if (found != stored->second.end()) return found->second;
      }
      if (design == designs_.end()) return 0;
      const Point centred = CentredAt(design->second.width, design->second.height);
      switch (number) {
        case Property::kLeft:
          return centred.x;
        case Property::kTop:
          return centred.y;
        case Property::kWidth:
          return design->second.width;
        case Property::kHeight:
          return design->second.height;
        case Property::kVisible:
          return 1;
        case Property::kCaption:
          return Text{};  // not among the numbers kept before the load
        default:
          return 0;
      }
    }
    switch (number) {
      case Property::kLeft:
      case Property::kTop: {
        int left = window->left, top = window->top;
        if (window->mapped) window->window().get_position(left, top);
        return number == Property::kLeft ? left : top;
      }
      case Property::kWidth:
        return window->outer_width;
      case Property::kHeight:
        return window->outer_height;
      case Property::kVisible:
        return window->visible ? 1 : 0;
      case Property::kDisabled:
        return window->client().get_sensitive() ? 0 : 1;
      case Property::kCaption:
        return Cp936FromUtf8(window->window().get_title().raw());
      case Property::kPicture:
        return Bytes{};
      case Property::kCurrentItem:
        return -1;
    }
    return 0;
  }

  void Set(const ControlRef& target, Property number, PropertyValue& value, gtk::ShowablePicture picture) {
    if (target.IsWindow()) {
      SetWindow(target.window, number, value);
      return;
    }
    LoadedWindow* window = FindWindow(target.window);
    LoadedControl* control = window ? window->Find(target.control) : nullptr;
    if (!control) return;
    ControlDesign& state = control->state;
    bool ok = false;
    int number_value = IntOf(value, &ok);
    switch (number) {
      case Property::kLeft:
      case Property::kTop:
      case Property::kWidth:
      case Property::kHeight:
        if (!ok) return;
        if (number == Property::kLeft) state.left = ClampPosition(number_value);
        if (number == Property::kTop) state.top = ClampPosition(number_value);
        if (number == Property::kWidth) state.width = ClampSize(number_value);
        if (number == Property::kHeight) state.height = ClampSize(number_value);
        window->Place(*control);
        return;
      case Property::kVisible:
        if (ok) window->SetControlVisible(*control, number_value != 0);
        return;
      case Property::kDisabled:
        if (!ok) return;
        state.disabled = number_value != 0;
        if (control->widget) control->widget->set_sensitive(!state.disabled);
        return;
      case Property::kCaption:
        if (const Text* text = std::get_if<Text>(&value)) {
          state.text = *text;
          if (control->label) control->label->SetText(Utf8FromCp936(*text));
          if (control->button) control->button->set_label(Utf8FromCp936(*text));
        }
        return;
      case Property::kPicture:
        if (Bytes* bytes = std::get_if<Bytes>(&value); bytes && control->picture) {
          EndPartial(*control);
          control->picture_bytes = std::move(*bytes);
          control->picture->SetPicture(std::move(picture));
        }
        return;
      case Property::kCurrentItem:
        return;  // a list change: see ChangeList
    }
  }

  void SetWindow(const std::string& name, Property number, const PropertyValue& value) {
    bool ok = false;
    int number_value = IntOf(value, &ok);
    LoadedWindow* window = FindWindow(name);
    if (!window) {
      if (ok && KeptUntilLoad(number)) pending_[name][number] = ClampProperty(number, number_value);
      return;
    }
    switch (number) {
      case Property::kLeft:
      case Property::kTop:
        if (!ok) return;
        (number == Property::kLeft ? window->left : window->top) = ClampPosition(number_value);
        MoveWindow(*window);
        return;
      case Property::kWidth:
      case Property::kHeight:
        if (!ok) return;
        (number == Property::kWidth ? window->outer_width : window->outer_height) = ClampSize(number_value);
        ApplySize(*window);
        return;
      case Property::kVisible:
        if (!ok) return;
        if (number_value != 0 && !window->visible) {
          window->window().move(window->left, window->top);
          window->activate_on_map = true;  // showing a hidden window activates it
          if (window->design().popup) {
            window->window().show();  // no window manager to present it to
            // GTK takes the place it last asked for as still in force and
            // leaves the window where the hide moved it, out of sight.
            window->window().get_window()->move(window->left, window->top);
          } else {
            window->window().present(gtk::ServerTime(window->window().get_window()->gobj()));
          }
        } else if (number_value == 0) {
          // Weston keeps showing what an override-redirect window last showed
          // after XWayland unmaps it: a popup is moved out of sight first. Its
          // place is kept for the next show.
          if (window->design().popup && window->mapped) window->window().get_window()->move(-kMaxSize, -kMaxSize);
          window->window().hide();
        }
        window->visible = number_value != 0;
        return;
      case Property::kDisabled:
        if (ok) window->client().set_sensitive(number_value == 0);
        return;
      case Property::kCaption:
        if (const Text* text = std::get_if<Text>(&value)) window->window().set_title(Utf8FromCp936(*text));
        return;
      case Property::kPicture:
      case Property::kCurrentItem:
        return;
    }
  }

  // A picture set on the box ends the partial one it showed; the decoder goes
  // once no box shows its picture.
  void EndPartial(LoadedControl& control) {
    if (control.partial_transfer == 0) return;
    control.partial_ended = std::exchange(control.partial_transfer, 0);
    DropUnshownPartial();
  }

  void DropUnshownPartial() {
    if (!partial_) return;
    for (const auto& [name, window] : windows_) {
      for (const auto& control : window->controls()) {
        if (control->partial_transfer == partial_->transfer) return;
      }
    }
    partial_.reset();
  }

  // The prepared picture when these are its bytes, else the bytes decoded now.
  // Any picture set drops what was prepared, so that it is never held for long.
  gtk::ShowablePicture TakePrepared(const Bytes& bytes) {
    Prepared prepared;
    {
      std::lock_guard lock(prepared_mutex_);
      prepared = std::exchange(prepared_, {});
    }
    if (prepared.picture.animation && prepared.bytes == bytes) return std::move(prepared.picture);
    // On the UI thread the box converts its frame itself, and only when shown.
    if (OnUiThread()) return {DecodePicture(bytes), {}};
    return gtk::MakeShowable(DecodePicture(bytes));
  }

  std::map<std::string, WindowDesign> designs_;
  std::map<std::string, std::unique_ptr<LoadedWindow>> windows_;
  std::map<std::string, std::map<Property, int>> pending_;
  std::unordered_map<GtkWidget*, NativeHandle> handles_;
  NativeHandle next_handle_ = 1;
  FrameMetrics metrics_;
  std::vector<std::function<void()>> cleanups_;
  std::string closing_;  // the window whose close waits for the browser module's question
  GMainLoop* loop_ = nullptr;
  // Set while a created event runs: the threads it starts wait for the map.
  // Read and written on the user-interface thread only.
  std::vector<std::function<void()>>* held_threads_ = nullptr;
  struct Prepared {
    Bytes bytes;
    gtk::ShowablePicture picture;
  };
  std::mutex prepared_mutex_;
  Prepared prepared_;
  // The latest transfer's partial picture; the user-interface thread's alone.
  struct Partial {
    std::uint64_t transfer = 0;
    PartialPicture picture;
  };
  std::unique_ptr<Partial> partial_;
  std::mutex list_changes_mutex_;
  std::vector<ListChange> list_changes_;
  bool list_changes_posted_ = false;  // an ApplyQueuedListChanges is on its way
};

}  // namespace

namespace {

// What GTK is told through the environment: the X11 backend (frame extents and
// the pointer test are read from X) and no OpenGL probe.
constexpr std::pair<const char*, const char*> kToolkitEnvironment[] = {{"GDK_BACKEND", "x11"}, {"GDK_GL", "disable"}};

}  // namespace

void PrepareToolkitStart() {
  // The C locale that g_ascii_strtod converts in, made once per process.
  g_ascii_strtod("0", nullptr);
  // Set here, before any worker: GIO, libproxy and libcurl read the environment
  // on the catalogue's thread while the toolkit starts.
  for (const auto& [name, value] : kToolkitEnvironment) setenv(name, value, 1);
  gtk::LearnAccessibilityBus(std::chrono::seconds(3));
}

std::unique_ptr<Toolkit> CreateGtkToolkit() {
  // Written only when PrepareToolkitStart has not, so that no worker's read can
  // meet a write.
  for (const auto& [name, value] : kToolkitEnvironment) {
    const char* now = getenv(name);
    if (now == nullptr || std::string_view(now) != value) setenv(name, value, 1);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    PrintDiagnostic("cannot open the display");
    return nullptr;
  }
  Gtk::Main::init_gtkmm_internals();
  gtk::AdoptUiThread();
  gtk::UseProgramIcon();
  if (const auto style = gtk::StyleSheet(ControlStyle(), "the controls")) {
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), style,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  return std::make_unique<GtkToolkit>();
}

}  // namespace zl
