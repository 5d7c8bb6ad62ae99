/*
 * Keeps windows and controls as plain records in memory, without a display, and lets a caller
 * drive them with simulated clicks, keys, pointer moves and timer steps. The records sit in one
 * State behind one mutex, which the public methods lock and State's helpers expect to be held.
 * Event handlers are copied out under the lock and run after it is released, because they may call
 * back into the toolkit and the mutex is not recursive. A design must be registered before its
 * window is loaded; loading builds the record from the design and closing marks it unloaded.
 * ExitProgram leaves by throwing ProgramExited, which Drive and the thread wrapper catch.
 */
#include "platform/headless/headless_toolkit.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/picture/partial_picture.h"
#include "platform/picture/picture_decode.h"

namespace zl {
namespace {

// The numbers windows and controls share: where they lie, whether they show
// and whether they take input.
struct Placement {
  // For a window these are screen coordinates of its outer edge. For a control they count from its
  // parent control, or from the window's client area when it has no parent.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool visible = true;
  bool disabled = false;
};

// The value of one of those numbers, or none for another number.
std::optional<int> PlacementNumber(const Placement& place, Property number) {
  switch (number) {
    case Property::kLeft:
      return place.left;
    case Property::kTop:
      return place.top;
    case Property::kWidth:
      return place.width;
    case Property::kHeight:
      return place.height;
    case Property::kVisible:
      return place.visible ? 1 : 0;
    case Property::kDisabled:
      return place.disabled ? 1 : 0;
    // No value tells GetProperty to go on to the properties that windows and controls do not
    // share.
    default:
      return std::nullopt;
  }
}

// Sets one of those numbers to an already clamped value; another number is left alone.
void SetPlacementNumber(Placement& place, Property number, int value) {
  switch (number) {
    case Property::kLeft:
      place.left = value;
      break;
    case Property::kTop:
      place.top = value;
      break;
    case Property::kWidth:
      place.width = value;
      break;
    case Property::kHeight:
      place.height = value;
      break;
    case Property::kVisible:
      place.visible = value != 0;
      break;
    case Property::kDisabled:
      place.disabled = value != 0;
      break;
    default:
      break;
  }
}

// What a screen reader and a tooltip would say of a window or control.
struct Spoken {
  Text name;
  Text description;
  Text tool_tip;
};

// One control of a loaded window. LoadWindow builds it and CloseWindow destroys it, so a pointer
// to one is good only while the mutex stays held.
struct ControlRecord : Placement {
  ControlDesign design;
  Spoken spoken;
  NativeHandle handle = 0;
  Text caption;
  Bytes picture;
  // Every picture set since the window was loaded, in order; the field above holds just the
  // current one and is emptied when a partial picture shows.
  std::vector<Bytes> pictures_set;
  // As in the GTK toolkit: the transfer whose partial picture shows (0: none),
  // and the last one a picture set ended.
  std::uint64_t partial_transfer = 0;
  std::uint64_t partial_ended = 0;
  Size partial_size;  // of what the partial picture shows
  std::vector<PartialShown> partials_shown;
  std::vector<ListItem> items;
  int list_changes = 0;  // ListClear, ListAddItem and ListAddItems calls
  int current_item = -1;
  // Counted on the simulated clock_ms, not in real time.
  std::int64_t next_tick_ms = 0;  // timers only
};

// The record stays in the map after a close, with loaded false, and can then collect numbers for
// the next load.
struct WindowRecord : Placement {
  bool loaded = false;
  Spoken spoken;
  NativeHandle handle = 0;
  Text caption;
  bool topmost = false;
  std::uint64_t stacking = 0;  // higher lies above
  std::map<int, int> stored;   // numbers 0-7 set while not loaded
  std::vector<ControlRecord> controls;
};

// Keeps the type of the answer right when there is nothing to read: a caller that expects text or
// bytes gets an empty one, not the number 0.
PropertyValue EmptyValueFor(Property number) {
  switch (number) {
    case Property::kCaption:
      return Text{};
    case Property::kPicture:
      return Bytes{};
    default:
      return 0;
  }
}

// A timer has no place on the screen, so the hit test must pass over it.
bool HasWindowOfItsOwn(const ControlDesign& design) { return design.kind != ControlKind::kTimer; }

}  // namespace

struct HeadlessToolkit::State {
  std::mutex mutex;
  FrameMetrics frame;
  ScreenSize screen;
  // The thread that built the toolkit. ExitProgram runs the cleanups on this one only.
  std::thread::id ui_thread;

  std::map<std::string, WindowDesign> designs;
  std::map<std::string, WindowRecord> windows;
  // Each loaded window and each of its controls takes the next number, and none is given out
  // twice, so a window loaded again has new handles. 0 is kept to mean no handle.
  NativeHandle next_handle = 0x10000;
  std::uint64_t next_stacking = 0;
  std::string active_window;
  std::map<std::string, int> activations;

  Point pointer;
  std::vector<Rect> work_areas;  // empty: the whole screen is one
  // This and the next field override the geometry in HitTest: the first makes it find nothing, the
  // second makes it return the given target wherever the pointer is.
  bool foreign_at_pointer = false;
  std::optional<ControlRef> control_under_pointer;
  std::int64_t clock_ms = 0;

  std::vector<Navigation> navigations;
  std::vector<std::function<void()>> cleanups;
  int cleanup_runs = 0;
  // Set once, on the user-interface thread; from then on HandlersFor returns nothing. The field
  // after it holds a worker's request until the user-interface thread acts on it in Drive.
  std::optional<int> exit_code;
  std::optional<int> exit_handed_over;

  std::vector<Bytes> prepared_pictures;
  int shown_picture_size_count = 0;
  // The transfer that the one partial decoder below belongs to. Data for another transfer replaces
  // the decoder.
  std::uint64_t partial_transfer = 0;
  std::unique_ptr<PartialPicture> partial;
  int started_threads = 0;
  bool hold_threads = false;
  std::vector<std::function<void()>> held_routines;
  std::vector<std::thread> threads;

  // ---- helpers; the caller holds the mutex ----

  // A picture set on the box ends the partial one it showed.
  void SetPicture(ControlRecord& control, const Bytes& bytes) {
    // A box showing transfer 7 ends with partial_transfer 0 and partial_ended 7, so
    // ShowPartialPicture turns away data of transfer 7 that arrives late. A box with no partial
    // picture keeps its old partial_ended.
    if (control.partial_transfer != 0) control.partial_ended = std::exchange(control.partial_transfer, 0);
    control.picture = bytes;
    control.pictures_set.push_back(bytes);
  }

  // Looks up without creating a record, and gives null both for an unknown name and for a closed
  // window, so callers have one case to handle.
  WindowRecord* Loaded(const std::string& window) {
    auto found = windows.find(window);
    if (found == windows.end() || !found->second.loaded) return nullptr;
    return &found->second;
  }

  // Gives null for a reference to the window itself as well as for an unknown control or an
  // unloaded window. Should two controls share a name, the first in design order is found.
  ControlRecord* FindControl(const ControlRef& target) {
    WindowRecord* window = Loaded(target.window);
    if (window == nullptr || target.IsWindow()) return nullptr;
    for (ControlRecord& control : window->controls) {
      if (control.design.name == target.control) return &control;
    }
    return nullptr;
  }

  // The spoken texts of a loaded window or control; null when not loaded.
  Spoken* SpokenOf(const ControlRef& target) {
    if (target.IsWindow()) {
      WindowRecord* window = Loaded(target.window);
      return window ? &window->spoken : nullptr;
    }
    ControlRecord* control = FindControl(target);
    return control ? &control->spoken : nullptr;
  }

  bool Framed(const std::string& window) const {
    auto found = designs.find(window);
    return found != designs.end() && found->second.framed;
  }

  // A window at (100, 50) with a frame 3 wide and 3 high and a caption of 19 has its client area
  // at (103, 72). Without a frame the two corners are the same.
  Point ClientOrigin(const std::string& name, const WindowRecord& window) const {
    if (!Framed(name)) return {window.left, window.top};
    return {window.left + frame.frame_width, window.top + frame.caption_height + frame.frame_height};
  }

  // The frame counts on both sides but the caption once: with the same frame, 200 by 100 leaves
  // 194 by 75. A window smaller than its frame gets 0, not a negative size.
  Size ClientSizeOf(const std::string& name, const WindowRecord& window) const {
    if (!Framed(name)) return {window.width, window.height};
    return {std::max(0, window.width - 2 * frame.frame_width),
            std::max(0, window.height - frame.caption_height - 2 * frame.frame_height)};
  }

  // The counter is raised first, so the window gets a higher stacking number than any given before
  // and lies above the others of its topmost group. No event is raised.
  void Activate(const std::string& name, WindowRecord& window) {
    active_window = name;
    ++activations[name];
    window.stacking = ++next_stacking;
  }

  // The result is negative for a design larger than the screen: a width of 1000 on a screen of 800
  // gives -100.
  int CentredLeft(const WindowDesign& design) const { return (screen.width - design.width) / 2; }
  int CentredTop(const WindowDesign& design) const { return (screen.height - design.height) / 2; }

  // A property of a window that is not loaded: what was stored, else what the
  // design will give it.
  PropertyValue UnloadedWindowProperty(const std::string& name, Property number) {
    // The first question about a name adds an empty record to the map. It has loaded false, so the
    // lookups, the hit test and the timers treat it as absent.
    const WindowRecord& window = windows[name];
    auto stored = window.stored.find(static_cast<int>(number));
    if (stored != window.stored.end()) return stored->second;
    auto design = designs.find(name);
    if (design == designs.end()) return EmptyValueFor(number);
    switch (number) {
      case Property::kLeft:
        return CentredLeft(design->second);
      case Property::kTop:
        return CentredTop(design->second);
      case Property::kWidth:
        // Clamped as LoadWindow does it, so that the size reads the same before and after loading.
        return ClampSize(design->second.width);
      case Property::kHeight:
        return ClampSize(design->second.height);
      case Property::kVisible:
        return 1;
      case Property::kCaption:
        return design->second.caption;
      default:
        return EmptyValueFor(number);
    }
  }

  // Our window or control at a screen point, topmost first; nullopt over
  // anything else.
  std::optional<ControlRef> HitTest(Point at) {
    if (foreign_at_pointer) return std::nullopt;
    if (control_under_pointer) return control_under_pointer;
    std::vector<std::pair<std::string, WindowRecord*>> order;
    for (auto& [name, window] : windows) {
      if (window.loaded && window.visible) order.emplace_back(name, &window);
    }
    // A topmost window with stacking 2 comes before an ordinary one with stacking 9. Loaded
    // windows never share a stacking number, so the order is definite.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      if (a.second->topmost != b.second->topmost) return a.second->topmost;
      return a.second->stacking > b.second->stacking;
    });
    for (auto& [name, window] : order) {
      // The left and top edges belong to the window, the right and bottom ones do not: left 10 and
      // width 100 cover 10 to 109. The same holds for the client area and the controls below.
      if (at.x < window->left || at.y < window->top || at.x >= window->left + window->width ||
          at.y >= window->top + window->height) {
        continue;
      }
      const Point origin = ClientOrigin(name, *window);
      const Size client = ClientSizeOf(name, *window);
      Point local{at.x - origin.x, at.y - origin.y};
      if (local.x < 0 || local.y < 0 || local.x >= client.width || local.y >= client.height) {
        return WindowRef(name);  // over the frame
      }
      // The search goes down the tree. An empty parent selects the controls that lie directly on
      // the window; each round then looks among the children of the control just found, until none
      // of them holds the point.
      std::string parent;
      std::string found;
      for (;;) {
        // Among overlapping siblings the smallest wins; on a tie the one on top.
        const ControlRecord* best = nullptr;
        for (const ControlRecord& control : window->controls) {
          if (control.design.parent != parent || !control.visible || !HasWindowOfItsOwn(control.design)) {
            continue;
          }
          if (local.x < control.left || local.y < control.top || local.x >= control.left + control.width ||
              local.y >= control.top + control.height) {
            continue;
          }
          // Widened before multiplying so that large sizes do not overflow an int. The strict
          // comparison below keeps the earlier control on equal areas, so design order runs from
          // top to bottom.
          const long long area = 1LL * control.width * control.height;
          if (best == nullptr || area < 1LL * best->width * best->height) best = &control;
        }
        if (best == nullptr) break;
        found = best->design.name;
        parent = found;
        // Children are placed relative to their parent, so the point has to be moved into its
        // coordinates before the next round.
        local = {local.x - best->left, local.y - best->top};
      }
      // The name is still empty when the point lies on no control, and the reference then means
      // the window.
      return ControlRef{name, found};
    }
    return std::nullopt;
  }

  NativeHandle HandleOf(const ControlRef& target) {
    if (target.IsWindow()) {
      WindowRecord* window = Loaded(target.window);
      return window == nullptr ? 0 : window->handle;
    }
    ControlRecord* control = FindControl(target);
    return control == nullptr ? 0 : control->handle;
  }

  // Returns copies in the order of the bindings, so the caller can release the mutex and run them
  // even if one of them closes the window. The list is empty once the program has exited or when
  // the target is not loaded.
  std::vector<std::function<void()>> HandlersFor(const ControlRef& target, Event event) {
    std::vector<std::function<void()>> handlers;
    if (exit_code) return handlers;
    if (Loaded(target.window) == nullptr) return handlers;
    if (!target.IsWindow() && FindControl(target) == nullptr) return handlers;
    // The design is there for every loaded window: LoadWindow throws without one, and designs are
    // replaced but never removed. That is why the result is used without a check.
    auto design = designs.find(target.window);
    for (const EventBinding& binding : design->second.events) {
      if (binding.control == target.control && binding.event == event && binding.handler) {
        handlers.push_back(binding.handler);
      }
    }
    return handlers;
  }
};

HeadlessToolkit::HeadlessToolkit(FrameMetrics frame, ScreenSize screen) : state_(std::make_unique<State>()) {
  state_->frame = frame;
  state_->screen = screen;
  state_->ui_thread = std::this_thread::get_id();
}

// The workers use the state, so they must be finished before it goes away; destroying a
// std::thread that was not joined would also end the process. Routines still held back are dropped
// without running.
HeadlessToolkit::~HeadlessToolkit() { WaitForThreads(); }

void HeadlessToolkit::RegisterWindow(WindowDesign design) {
  std::lock_guard lock(state_->mutex);
  // Copied first because the move below empties the design. A second registration replaces the
  // first: a loaded window keeps its controls, but its frame, Escape setting and handlers are
  // looked up in the new design at once.
  std::string name = design.name;
  state_->designs[name] = std::move(design);
}

PropertyValue HeadlessToolkit::GetProperty(const ControlRef& target, Property number) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  if (target.IsWindow()) {
    WindowRecord* window = s.Loaded(target.window);
    if (window == nullptr) {
      if (!KeptUntilLoad(number) && number != Property::kCaption) return EmptyValueFor(number);
      if (number == Property::kCaption) return Text{};
      return s.UnloadedWindowProperty(target.window, number);
    }
    if (const std::optional<int> placed = PlacementNumber(*window, number)) return *placed;
    if (number == Property::kCaption) return window->caption;
    return EmptyValueFor(number);
  }
  ControlRecord* control = s.FindControl(target);
  if (control == nullptr) return EmptyValueFor(number);
  if (const std::optional<int> placed = PlacementNumber(*control, number)) return *placed;
  switch (number) {
    case Property::kCaption:
      return control->caption;
    case Property::kPicture:
      return control->picture;
    case Property::kCurrentItem:
      return control->current_item;
    default:
      return EmptyValueFor(number);
  }
}

void HeadlessToolkit::SetProperty(const ControlRef& target, Property number, PropertyValue value) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  // Null when the value holds text or bytes. A value of the wrong type for its property is
  // ignored, not converted.
  const int* as_int = std::get_if<int>(&value);
  if (target.IsWindow()) {
    WindowRecord* window = s.Loaded(target.window);
    if (window == nullptr) {
      if (KeptUntilLoad(number) && as_int != nullptr) {
        // Clamped now because LoadWindow copies the stored numbers into the record as they are.
        // Setting the same number again replaces the earlier value.
        s.windows[target.window].stored[static_cast<int>(number)] = ClampProperty(number, *as_int);
      }
      return;
    }
    if (number == Property::kCaption) {
      if (const Text* text = std::get_if<Text>(&value)) window->caption = *text;
      return;
    }
    if (as_int == nullptr) return;
    const int clamped = ClampProperty(number, *as_int);
    // Only the change from hidden to shown activates; showing a visible window again does nothing.
    // The test needs the old state, so it must come before the number is set.
    if (number == Property::kVisible && clamped != 0 && !window->visible) s.Activate(target.window, *window);
    SetPlacementNumber(*window, number, clamped);
    return;
  }
  ControlRecord* control = s.FindControl(target);
  if (control == nullptr) return;
  switch (number) {
    case Property::kCaption:
      if (const Text* text = std::get_if<Text>(&value)) control->caption = *text;
      return;
    case Property::kPicture:
      if (const Bytes* bytes = std::get_if<Bytes>(&value)) {
        // Goes through SetPicture so that a partial picture on the box is ended too.
        if (control->design.kind == ControlKind::kPictureBox) s.SetPicture(*control, *bytes);
      }
      return;
    default:
      break;
  }
  if (as_int == nullptr) return;
  if (number == Property::kCurrentItem) {
    if (control->design.kind == ControlKind::kDropDownList) {
      const int last = static_cast<int>(control->items.size()) - 1;
      // With three items the index is held to -1 to 2, and an empty list allows just -1, which
      // means no choice.
      control->current_item = std::clamp(*as_int, -1, last);
    }
    return;
  }
  SetPlacementNumber(*control, number, ClampProperty(number, *as_int));
}

void HeadlessToolkit::LoadWindow(const std::string& name) {
  std::vector<std::function<void()>> created;
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    auto design_found = s.designs.find(name);
    // Tested before the windows map is touched, so a wrong name leaves no record behind.
    if (design_found == s.designs.end()) {
      throw std::invalid_argument("no window design is registered under this name: " + name);
    }
    WindowRecord& window = s.windows[name];
    // Loading twice is harmless: the window keeps its state and gets no second kCreated event.
    if (window.loaded) return;
    const WindowDesign& design = design_found->second;
    window.loaded = true;
    window.handle = s.next_handle++;
    window.left = s.CentredLeft(design);
    window.top = s.CentredTop(design);
    window.width = ClampSize(design.width);
    window.height = ClampSize(design.height);
    window.visible = true;
    window.disabled = false;
    window.caption = design.caption;
    window.topmost = false;
    window.spoken = {};
    window.controls.clear();
    for (const ControlDesign& control_design : design.controls) {
      ControlRecord control;
      control.design = control_design;
      control.handle = s.next_handle++;
      control.left = ClampPosition(control_design.left);
      control.top = ClampPosition(control_design.top);
      control.width = ClampSize(control_design.width);
      control.height = ClampSize(control_design.height);
      control.visible = control_design.visible;
      control.disabled = control_design.disabled;
      control.caption = control_design.text;
      // The design gives only the texts; each of these items gets the value 0.
      for (const Text& item : control_design.items) control.items.push_back({item, 0});
      control.current_item = std::clamp(control_design.current_item, -1, static_cast<int>(control.items.size()) - 1);
      // The first tick comes one full interval after loading: loaded at 500 with an interval of
      // 200, the timer is due at 700 and then at 900.
      control.next_tick_ms = s.clock_ms + control_design.interval_ms;
      window.controls.push_back(std::move(control));
    }
    // Applied after the design's values so that numbers set before loading win over them. They are
    // then cleared, and a later load starts from the design again.
    for (const auto& [number, value] : window.stored) SetPlacementNumber(window, static_cast<Property>(number), value);
    window.stored.clear();
    window.stacking = ++s.next_stacking;
    // A window stored as hidden is loaded without becoming active; SetProperty activates it when
    // it is shown.
    if (window.visible) s.Activate(name, window);
    created = s.HandlersFor(WindowRef(name), Event::kCreated);
  }
  // Run with the mutex released, when the record is complete, so a handler can already read and
  // change the window and its controls. An exit from a handler passes on to the caller of
  // LoadWindow.
  for (auto& handler : created) handler();
}

bool HeadlessToolkit::IsLoaded(const ControlRef& target) {
  std::lock_guard lock(state_->mutex);
  if (target.IsWindow()) return state_->Loaded(target.window) != nullptr;
  return state_->FindControl(target) != nullptr;
}

NativeHandle HeadlessToolkit::HandleOf(const ControlRef& target) {
  std::lock_guard lock(state_->mutex);
  return state_->HandleOf(target);
}

void HeadlessToolkit::SetZOrder(const std::string& window, int order) {
  std::lock_guard lock(state_->mutex);
  // The topmost mark stays until the window is closed and loaded again, as LoadWindow resets it.
  // An unloaded window does not keep the request.
  WindowRecord* record = state_->Loaded(window);
  // Only order 3 is defined: the others leave the stacking as it is.
  if (record != nullptr && order == 3) record->topmost = true;
}

Point HeadlessToolkit::CursorPosition() {
  std::lock_guard lock(state_->mutex);
  return state_->pointer;
}

NativeHandle HeadlessToolkit::WindowUnderCursor() {
  std::lock_guard lock(state_->mutex);
  std::optional<ControlRef> under = state_->HitTest(state_->pointer);
  return under ? state_->HandleOf(*under) : 0;
}

FrameMetrics HeadlessToolkit::GetFrameMetrics() {
  std::lock_guard lock(state_->mutex);
  return state_->frame;
}

void HeadlessToolkit::ListClear(const ControlRef& list) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(list);
  if (control == nullptr || control->design.kind != ControlKind::kDropDownList) return;
  ++control->list_changes;
  control->items.clear();
  control->current_item = -1;
}

void HeadlessToolkit::ListAddItem(const ControlRef& list, const Text& text, int value) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(list);
  if (control == nullptr || control->design.kind != ControlKind::kDropDownList) return;
  ++control->list_changes;
  control->items.push_back({text, value});
}

void HeadlessToolkit::ListAddItems(const ControlRef& list, std::vector<ListItem> items) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(list);
  if (control == nullptr || control->design.kind != ControlKind::kDropDownList) return;
  // The whole batch counts as one change: 50 items added here raise the counter by 1, while 50
  // calls of ListAddItem raise it by 50.
  ++control->list_changes;
  control->items.insert(control->items.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
}

void HeadlessToolkit::StartThread(std::function<void()> routine) {
  // Any other exception that leaves the routine ends the process, as with a plain std::thread.
  auto guarded = [routine = std::move(routine)] {
    try {
      routine();
    } catch (const ProgramExited&) {
      // The worker asked the program to end; only this thread stops here.
    }
  };
  std::lock_guard lock(state_->mutex);
  // Held routines are counted as well, so the count tells how many were asked for, not how many
  // have run.
  ++state_->started_threads;
  if (state_->hold_threads) {
    state_->held_routines.push_back(std::move(guarded));
    return;
  }
  state_->threads.emplace_back(std::move(guarded));
}

void HeadlessToolkit::BrowserNavigate(const ControlRef& browser, const Text& address) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(browser);
  if (control == nullptr || control->design.kind != ControlKind::kWebBrowser) return;
  // The address is only recorded; nothing is fetched and no event is raised.
  state_->navigations.push_back({browser, address});
}

Rect HeadlessToolkit::WorkAreaAt(Point point) {
  std::lock_guard lock(state_->mutex);
  // The first area that holds the point wins. A point outside all of them gets the first area, and
  // with no areas set the answer is the whole screen.
  for (const Rect& area : state_->work_areas) {
    if (point.x >= area.x && point.x < area.x + area.width && point.y >= area.y && point.y < area.y + area.height) {
      return area;
    }
  }
  return state_->work_areas.empty() ? Rect{0, 0, state_->screen.width, state_->screen.height}
                                    : state_->work_areas.front();
}

void HeadlessToolkit::SetWorkAreas(std::vector<Rect> areas) {
  std::lock_guard lock(state_->mutex);
  state_->work_areas = std::move(areas);
}

void HeadlessToolkit::SetAccessibleName(const ControlRef& target, const Text& name) {
  std::lock_guard lock(state_->mutex);
  if (Spoken* spoken = state_->SpokenOf(target)) spoken->name = name;
}

void HeadlessToolkit::SetAccessibleDescription(const ControlRef& target, const Text& description) {
  std::lock_guard lock(state_->mutex);
  if (Spoken* spoken = state_->SpokenOf(target)) spoken->description = description;
}

void HeadlessToolkit::SetToolTip(const ControlRef& target, const Text& text) {
  std::lock_guard lock(state_->mutex);
  if (Spoken* spoken = state_->SpokenOf(target)) spoken->tool_tip = text;
}

Text HeadlessToolkit::AccessibleNameOf(const ControlRef& target) {
  std::lock_guard lock(state_->mutex);
  const Spoken* spoken = state_->SpokenOf(target);
  return spoken ? spoken->name : Text{};
}

Text HeadlessToolkit::AccessibleDescriptionOf(const ControlRef& target) {
  std::lock_guard lock(state_->mutex);
  const Spoken* spoken = state_->SpokenOf(target);
  return spoken ? spoken->description : Text{};
}

Text HeadlessToolkit::ToolTipOf(const ControlRef& target) {
  std::lock_guard lock(state_->mutex);
  const Spoken* spoken = state_->SpokenOf(target);
  return spoken ? spoken->tool_tip : Text{};
}

std::vector<Bytes> HeadlessToolkit::PicturesSetOn(const ControlRef& box) {
  std::lock_guard lock(state_->mutex);
  const ControlRecord* control = state_->FindControl(box);
  return control ? control->pictures_set : std::vector<Bytes>();
}

void HeadlessToolkit::RegisterExitCleanup(std::function<void()> cleanup) {
  std::lock_guard lock(state_->mutex);
  state_->cleanups.push_back(std::move(cleanup));
}

// Returns at once instead of blocking. All it does is carry out an exit that a worker has asked
// for; events come from the methods that simulate the user.
void HeadlessToolkit::RunEventLoop() { RunUiTasks(); }

// Never returns normally. On the user-interface thread it records the code and runs the cleanups;
// on another thread it leaves the request for Drive and ends just that thread's work.
void HeadlessToolkit::ExitProgram(int code) {
  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    if (std::this_thread::get_id() != s.ui_thread) {
      // The first request counts: if workers ask for 3 and then 5, 3 is kept. Once the program has
      // exited, a worker's request is not recorded.
      if (!s.exit_code && !s.exit_handed_over) s.exit_handed_over = code;
      throw ProgramExited(code);
    }
    // Only the first call takes the cleanups, so a cleanup that itself calls ExitProgram does not
    // start them again. The recorded code stays that of the first call.
    if (!s.exit_code) {
      s.exit_code = code;
      cleanups = s.cleanups;
    }
  }
  // Run in the order of registration and without the mutex, since a cleanup may use the toolkit.
  for (auto& cleanup : cleanups) cleanup();
  // Counts completed rounds, not functions: three cleanups add 1. With none registered, or when
  // one throws, the count stays as it is.
  if (!cleanups.empty()) {
    std::lock_guard lock(state_->mutex);
    ++state_->cleanup_runs;
  }
  throw ProgramExited(code);
}

// The frame around each simulated action. A worker's pending exit is delivered first, and the
// exception it throws then keeps the body from running at all. Other exceptions pass through to
// the caller.
template <typename Body>
void HeadlessToolkit::Drive(Body body) {
  try {
    DeliverExitHandedOver();
    body();
  } catch (const ProgramExited&) {
    // The process would have ended here; the record of it stays.
  }
}

// Has to run on the user-interface thread, because on another one ExitProgram would only throw.
// The code is copied out first since ExitProgram locks the same mutex. Once exit_code is set, the
// request is not delivered again.
void HeadlessToolkit::DeliverExitHandedOver() {
  std::optional<int> code;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->exit_code) code = state_->exit_handed_over;
  }
  if (code) ExitProgram(*code);
}

void HeadlessToolkit::RunUiTasks() {
  Drive([] {});
}

bool HeadlessToolkit::Raise(const ControlRef& target, Event event) {
  bool delivered = false;
  Drive([&] {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(state_->mutex);
      handlers = state_->HandlersFor(target, event);
    }
    // Set before the handlers run, so the answer is true even when one of them ends the program.
    delivered = !handlers.empty();
    for (auto& handler : handlers) handler();
  });
  return delivered;
}

bool HeadlessToolkit::Click(const ControlRef& target) {
  {
    std::lock_guard lock(state_->mutex);
    WindowRecord* window = state_->Loaded(target.window);
    ControlRecord* control = state_->FindControl(target);
    // Raise alone checks only that the target is loaded; these conditions keep a click from
    // reaching something hidden or disabled. A reference to the window itself also fails here, as
    // it names no control.
    if (window == nullptr || control == nullptr || window->disabled || !window->visible || control->disabled ||
        !control->visible) {
      return false;
    }
  }
  return Raise(target, Event::kClicked);
}

void HeadlessToolkit::ChooseListItem(const ControlRef& list, int index) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->FindControl(list) == nullptr || state_->exit_code) return;
  }
  // SetProperty raises no events, so the two that follow a user's choice are raised here,
  // selection before closing. If the first handler ends the program, HandlersFor finds none for
  // the second.
  SetInt(list, Property::kCurrentItem, index);
  Raise(list, Event::kListItemSelected);
  Raise(list, Event::kListClosed);
}

void HeadlessToolkit::CloseWindow(const std::string& window) {
  Drive([&] {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->Loaded(window) == nullptr || state_->exit_code) return;
    }
    // Handlers are looked up anew for each event, so the second lookup sees what the first
    // handlers changed. They return nothing, so the close goes on after both events unless one
    // throws.
    auto run = [&](Event event) {
      std::vector<std::function<void()>> handlers;
      {
        std::lock_guard lock(state_->mutex);
        handlers = state_->HandlersFor(WindowRef(window), event);
      }
      for (auto& handler : handlers) handler();
    };
    run(Event::kCanBeClosed);
    run(Event::kWillBeDestroyed);
    std::lock_guard lock(state_->mutex);
    // Looked up again because a handler may have closed the window itself in the meantime; in that
    // case there is nothing left to do.
    WindowRecord* record = state_->Loaded(window);
    if (record == nullptr) return;
    record->loaded = false;
    record->handle = 0;
    record->controls.clear();
    record->stored.clear();
    // No other window becomes active in its place; the name stays empty until the next activation.
    if (state_->active_window == window) state_->active_window.clear();
  });
}

void HeadlessToolkit::PressKey(const std::string& window, int key) {
  // The handlers are told that a key was pressed but not which one; the key itself matters only
  // for the Escape test below.
  Raise(WindowRef(window), Event::kKeyPressed);
  bool closes = false;
  {
    std::lock_guard lock(state_->mutex);
    auto design = state_->designs.find(window);
    // The window is checked after the handlers have run, as one of them may have closed it
    // already.
    closes = key == kKeyEscape && design != state_->designs.end() && design->second.esc_closes &&
             state_->Loaded(window) != nullptr;
  }
  if (closes) CloseWindow(window);
}

void HeadlessToolkit::MovePointer(Point screen) {
  std::optional<ControlRef> under;
  {
    std::lock_guard lock(state_->mutex);
    state_->pointer = screen;
    // The target is worked out under the same lock that moves the pointer, so both belong
    // together. The event waits until the lock is released, since Raise takes it again.
    under = state_->HitTest(screen);
  }
  if (under) Raise(*under, Event::kMouseMoved);
}

// Unlike MovePointer this raises no event; only later questions about the cursor see the new
// place.
void HeadlessToolkit::PlacePointer(Point screen) {
  std::lock_guard lock(state_->mutex);
  state_->pointer = screen;
}

void HeadlessToolkit::SetForeignWindowAtPointer(bool covered) {
  std::lock_guard lock(state_->mutex);
  state_->foreign_at_pointer = covered;
}

void HeadlessToolkit::SetControlUnderPointer(std::optional<ControlRef> target) {
  std::lock_guard lock(state_->mutex);
  state_->control_under_pointer = std::move(target);
}

// The reverse of the walk in HitTest: it goes from the control up through its parents and adds
// each offset. With the client area at (103, 72), a panel at (10, 20), a button in it at (5, 6)
// and the client point (1, 1), the result is (119, 99). The point comes back unchanged when the
// window is not loaded.
Point HeadlessToolkit::ScreenPointOf(const ControlRef& target, Point client) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  WindowRecord* window = s.Loaded(target.window);
  if (window == nullptr) return client;
  Point at = s.ClientOrigin(target.window, *window);
  std::string name = target.control;
  while (!name.empty()) {
    ControlRecord* control = s.FindControl({target.window, name});
    if (control == nullptr) break;
    at.x += control->left;
    at.y += control->top;
    name = control->design.parent;
  }
  return {at.x + client.x, at.y + client.y};
}

// Plays the ticks in the order of their time, one per round. Timers of 100 and 250 loaded at 0 and
// stepped by 300 tick at 100, 200, 250 and 300. The search starts over after each tick because a
// handler may load or close windows.
void HeadlessToolkit::StepTimers(std::chrono::milliseconds elapsed) {
  Drive([&] {
    std::int64_t until = 0;
    {
      std::lock_guard lock(state_->mutex);
      until = state_->clock_ms + elapsed.count();
    }
    for (;;) {
      std::optional<ControlRef> due;
      {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        // One past the end, so that a tick due exactly at the end still counts.
        std::int64_t earliest = until + 1;
        for (auto& [name, window] : s.windows) {
          if (!window.loaded) continue;
          for (ControlRecord& control : window.controls) {
            // An interval of 0 would never move the next tick forward, and this loop would not
            // end.
            if (control.design.kind != ControlKind::kTimer || control.design.interval_ms <= 0) {
              continue;
            }
            // The strict comparison settles ties: of two timers due at the same time, the one in
            // the window with the lower name goes first, then the one earlier in the design.
            if (control.next_tick_ms < earliest) {
              earliest = control.next_tick_ms;
              due = ControlRef{name, control.design.name};
            }
          }
        }
        if (!due) {
          s.clock_ms = until;
          return;
        }
        // The clock stands at the tick while its handlers run, so timers of a window they load
        // count from that moment. If a handler ends the program, the clock stays there.
        s.clock_ms = earliest;
        ControlRecord* timer = s.FindControl(*due);
        // Moved on before the handlers run, as they may destroy the record. Counting from the due
        // time, not from the end of the step, keeps the ticks evenly spaced.
        timer->next_tick_ms += timer->design.interval_ms;
      }
      std::vector<std::function<void()>> handlers;
      {
        std::lock_guard lock(state_->mutex);
        handlers = state_->HandlersFor(*due, Event::kTimer);
      }
      for (auto& handler : handlers) handler();
    }
  });
}

std::vector<ListItem> HeadlessToolkit::ListItems(const ControlRef& list) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(list);
  if (control == nullptr) return {};
  return control->items;
}

int HeadlessToolkit::ListChangeCount(const ControlRef& list) {
  std::lock_guard lock(state_->mutex);
  ControlRecord* control = state_->FindControl(list);
  return control == nullptr ? 0 : control->list_changes;
}

std::vector<Navigation> HeadlessToolkit::Navigations() {
  std::lock_guard lock(state_->mutex);
  return state_->navigations;
}

void HeadlessToolkit::PreparePicture(const Bytes& bytes) {
  std::lock_guard lock(state_->mutex);
  state_->prepared_pictures.push_back(bytes);
}

std::vector<Bytes> HeadlessToolkit::PreparedPictures() {
  std::lock_guard lock(state_->mutex);
  return state_->prepared_pictures;
}

Size HeadlessToolkit::ShownPictureSize(const ControlRef& box) {
  Bytes picture;
  {
    std::lock_guard lock(state_->mutex);
    // Counts every question, also those about a box that is not there.
    ++state_->shown_picture_size_count;
    ControlRecord* control = state_->FindControl(box);
    if (control == nullptr || control->design.kind != ControlKind::kPictureBox) return {};
    // The size of a partial picture was measured when it was shown, so nothing is decoded for it.
    if (control->partial_transfer != 0) return control->partial_size;
    picture = control->picture;
  }
  // Decoded from a copy after the lock is released, so that a large picture does not hold up other
  // threads.
  return SizeOf(DecodePicture(picture));
}

void HeadlessToolkit::ShowPartialPicture(const std::vector<ControlRef>& boxes, std::uint64_t transfer,
                                         std::span<const std::uint8_t> so_far) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  // Empty data marks the end of a transfer and frees its decoder, unless another transfer has
  // taken its place. Boxes that show the partial picture go on showing it until a picture is set.
  if (so_far.empty()) {
    if (s.partial && s.partial_transfer == transfer) s.partial.reset();
    return;
  }
  if (!s.partial || s.partial_transfer != transfer) {
    s.partial = std::make_unique<PartialPicture>();
    s.partial_transfer = transfer;
  }
  s.partial->Grow(so_far);
  const Size size = SizeOf(s.partial->Shown());
  const bool shown = size != Size{};
  for (const ControlRef& box : boxes) {
    ControlRecord* control = s.FindControl(box);
    if (control == nullptr || control->design.kind != ControlKind::kPictureBox) continue;
    // Two cases leave the box alone. A picture has already ended this transfer on it, or there is
    // nothing to show yet and the box does not show this transfer, so its old picture stays.
    if (control->partial_ended == transfer || (!shown && control->partial_transfer != transfer)) continue;
    control->partial_transfer = transfer;
    control->partial_size = size;
    // A box shows either a whole picture or a partial one, so kPicture reads as empty until the
    // next picture is set. The history in pictures_set is kept.
    control->picture.clear();
    control->partials_shown.push_back({transfer, so_far.size(), std::chrono::steady_clock::now()});
  }
}

std::vector<PartialShown> HeadlessToolkit::PartialPicturesShownOn(const ControlRef& box) {
  std::lock_guard lock(state_->mutex);
  const ControlRecord* control = state_->FindControl(box);
  return control ? control->partials_shown : std::vector<PartialShown>();
}

void HeadlessToolkit::SetPictureOnBoxes(const std::vector<ControlRef>& boxes, Bytes picture) {
  // One lock covers all the boxes, so no other thread can see the picture on some of them and not
  // yet on the rest.
  std::lock_guard lock(state_->mutex);
  for (const ControlRef& box : boxes) {
    ControlRecord* control = state_->FindControl(box);
    if (control == nullptr || control->design.kind != ControlKind::kPictureBox) continue;
    state_->SetPicture(*control, picture);
  }
}

int HeadlessToolkit::ShownPictureSizeCount() {
  std::lock_guard lock(state_->mutex);
  return state_->shown_picture_size_count;
}

int HeadlessToolkit::StartedThreadCount() {
  std::lock_guard lock(state_->mutex);
  return state_->started_threads;
}

void HeadlessToolkit::HoldThreads(bool hold) {
  std::lock_guard lock(state_->mutex);
  state_->hold_threads = hold;
  if (hold) return;
  // Releasing starts the held routines in the order they were asked for. Each becomes a thread
  // that WaitForThreads joins.
  for (auto& routine : state_->held_routines) state_->threads.emplace_back(std::move(routine));
  state_->held_routines.clear();
}

void HeadlessToolkit::WaitForThreads() {
  // Joined without the mutex, because a running routine may need it to finish. A routine may also
  // start more threads, so the loop repeats until a round finds none. Routines still held back are
  // not waited for.
  for (;;) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(state_->mutex);
      running.swap(state_->threads);
    }
    if (running.empty()) return;
    for (std::thread& thread : running) thread.join();
  }
}

std::optional<int> HeadlessToolkit::ExitCode() {
  std::lock_guard lock(state_->mutex);
  return state_->exit_code;
}

int HeadlessToolkit::CleanupRunCount() {
  std::lock_guard lock(state_->mutex);
  return state_->cleanup_runs;
}

std::string HeadlessToolkit::ActiveWindow() {
  std::lock_guard lock(state_->mutex);
  return state_->active_window;
}

int HeadlessToolkit::ActivationCount(const std::string& window) {
  std::lock_guard lock(state_->mutex);
  // The counts are kept by name and outlive a close, so they add up over several loads of the same
  // window.
  auto found = state_->activations.find(window);
  return found == state_->activations.end() ? 0 : found->second;
}

bool HeadlessToolkit::IsTopmost(const std::string& window) {
  std::lock_guard lock(state_->mutex);
  WindowRecord* record = state_->Loaded(window);
  return record != nullptr && record->topmost;
}

Size HeadlessToolkit::ClientSize(const std::string& window) {
  std::lock_guard lock(state_->mutex);
  WindowRecord* record = state_->Loaded(window);
  if (record == nullptr) return {0, 0};
  return state_->ClientSizeOf(window, *record);
}

}  // namespace zl
