#pragma once
// The window toolkit as the program's logic sees it. Windows and controls are
// built from design data that app/ and preview/ own, addressed by (window,
// control) names, and read and written through numbered properties. Two
// implementations exist: GTK 3 (platform/gtk/) and an in-memory one for tests
// (platform/headless/).
//
// Any thread may call any operation; events and the exit clean-up run on the
// user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/text/text.h"

namespace zl {

// Texts crossing this interface are code-page-936, like every text of the program.

// A control of a window; an empty control names the window itself.
struct ControlRef {
  std::string window;
  std::string control;

  bool IsWindow() const { return control.empty(); }
  bool operator==(const ControlRef&) const = default;
};

inline ControlRef WindowRef(std::string window) { return {std::move(window), {}}; }

// Property numbers.
enum class Property : int {
  kLeft = 0,  // screen pixels for a window, parent client pixels for a control
  kTop = 1,
  kWidth = 2,  // outer size, frame included
  kHeight = 3,
  kVisible = 5,       // 0 or 1; showing a hidden window activates it
  kDisabled = 6,      // 0 or 1
  kCaption = 8,       // Text: caption of a window or label
  kPicture = 10,      // Bytes: the picture file's bytes, empty for none
  kCurrentItem = 19,  // 0-based, -1 for none; setting raises no selection event
};

// int for numbers and flags, Text for captions, Bytes for pictures.
using PropertyValue = std::variant<int, Text, Bytes>;

// Sizes are clamped to 0..kMaxSize, positions to -kMaxSize..kMaxSize: the range
// the window designs are written against, the same on both toolkits. It lies
// inside the 16-bit range X11 gives window sizes and positions, so every
// clamped value is one the display can take.
inline constexpr int kMaxSize = 32627;

// A native handle: distinct and non-zero for each loaded control, 0 for none.
using NativeHandle = std::uintptr_t;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle in screen pixels: its top-left corner and its size.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// The platform's caption height and sizing-frame width and height, in pixels.
struct FrameMetrics {
  int caption_height = 0;
  int frame_width = 0;
  int frame_height = 0;
};

enum class ControlKind {
  kShapeBox,
  kWebBrowser,
  kButton,
  kDropDownList,
  kProgressBar,
  kTimer,
  kPictureBox,
  kTransparentLabel,
};

enum class Event {
  kCreated,
  kCanBeClosed,
  kWillBeDestroyed,
  kKeyPressed,
  kMouseMoved,
  kListItemSelected,  // only on the user's choice
  kListClosed,
  kClicked,
  kTimer,
  kLeftButtonPressed,
  kLeftButtonReleased,
  kRightButtonReleased,
  kDoubleClicked,
  kWheelTurned,
};

enum class PictureFit {
  kStretch,         // the picture fills the box
  kNaturalTopLeft,  // natural size from the top left, cut off at the box's edges
};

struct FontDesign {
  int pixel_height = 0;  // 0: the toolkit's default font
  bool bold = false;
};

struct ColorDesign {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct ControlDesign {
  std::string name;
  ControlKind kind = ControlKind::kShapeBox;
  std::string parent;  // empty: the window; else a control of the same window
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Text text;                // a label's or button's caption
  std::vector<Text> items;  // a drop-down list's design-time items
  int current_item = -1;
  bool visible = true;
  bool disabled = false;
  FontDesign font;
  ColorDesign color;
  bool sunken_edge = false;               // picture box with a thin sunken edge
  PictureFit fit = PictureFit::kStretch;  // picture box
  int interval_ms = 0;                    // timer; 0 or below: never fires
};

// A control of the given kind, place and size, every other field at its default.
inline ControlDesign MakeControl(std::string name, ControlKind kind, int left = 0, int top = 0, int width = 0,
                                 int height = 0) {
  ControlDesign control;
  control.name = std::move(name);
  control.kind = kind;
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  return control;
}

struct EventBinding {
  std::string control;  // empty: the window's own event
  Event event = Event::kCreated;
  std::function<void()> handler;
};

struct WindowDesign {
  std::string name;
  Text caption;
  int width = 0;  // outer design size; the window is centred on the screen at it
  int height = 0;
  bool framed = true;  // false: no frame and no caption bar
  bool resizable = false;
  bool minimize_button = false;
  bool maximize_button = false;
  bool in_taskbar = true;
  bool esc_closes = false;  // Esc raises can-be-closed like the close button
  // A window of the pointer's, as a tooltip is: it lies exactly where the
  // program puts it under any window manager or compositor, above the
  // others, in no task list or window cycle, and takes the keyboard while
  // shown instead of being activated.
  bool popup = false;
  std::vector<ControlDesign> controls;  // the first lies on top
  std::vector<EventBinding> events;
};

// An item of a drop-down list: its text and the value it carries.
struct ListItem {
  Text text;
  int value = 0;
  bool operator==(const ListItem&) const = default;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Makes a window design known; LoadWindow builds from it.
  virtual void RegisterWindow(WindowDesign design) = 0;

  virtual PropertyValue GetProperty(const ControlRef& target, Property number) = 0;
  virtual void SetProperty(const ControlRef& target, Property number, PropertyValue value) = 0;

  // Creates the window, runs its created event and returns without waiting for it to close.
  virtual void LoadWindow(const std::string& window) = 0;
  virtual bool IsLoaded(const ControlRef& target) = 0;
  virtual NativeHandle HandleOf(const ControlRef& target) = 0;
  // Order 3: always on top, without moving, sizing or activating it.
  virtual void SetZOrder(const std::string& window, int order) = 0;
  virtual Point CursorPosition() = 0;
  // The work area (the screen less panels and docks) of the monitor holding the
  // point, in the same pixels as CursorPosition.
  virtual Rect WorkAreaAt(Point point) = 0;
  // The handle of the topmost control of ours under the pointer, 0 over anything else.
  virtual NativeHandle WindowUnderCursor() = 0;
  virtual FrameMetrics GetFrameMetrics() = 0;

  virtual void ListClear(const ControlRef& list) = 0;
  virtual void ListAddItem(const ControlRef& list, const Text& text, int value) = 0;
  // Adds the items in order, as as many ListAddItem calls would, in one change:
  // a worker's batch costs the user-interface thread one wake-up however long.
  virtual void ListAddItems(const ControlRef& list, std::vector<ListItem> items) = 0;

  // Runs the routine on a new thread; nothing waits for it.
  virtual void StartThread(std::function<void()> routine) = 0;
  // A hint that these bytes are about to be given to a picture box: a toolkit
  // may decode them now, on the caller's thread, and skip that work when the
  // same bytes are set. Empty bytes drop what was prepared. Changes nothing shown.
  virtual void PreparePicture(const Bytes& bytes) { (void)bytes; }
  // The natural size of the picture a picture box shows; 0 x 0 when it shows
  // none, bytes its decoder refused included, whatever size their header claims.
  virtual Size ShownPictureSize(const ControlRef& box) = 0;
  // Sets the same picture on each of `boxes` that is loaded, as setting number
  // 10 on each would, and passes over the others: in one call to the
  // user-interface thread, decoding the bytes once however many boxes show them.
  virtual void SetPictureOnBoxes(const std::vector<ControlRef>& boxes, Bytes picture) = 0;
  // Shows on each of `boxes` that is loaded what has come of a picture still
  // arriving. `so_far` is the start of its bytes: each call for the same
  // `transfer` gives the same start, grown, and only what is new is decoded,
  // once for all the boxes; another transfer begins anew. What shows is at the
  // picture's natural size, which ShownPictureSize gives, and passes the checks
  // a whole picture passes, counted on what has come (PNG, JPEG and GIF only).
  // Until anything of it decodes the boxes keep what they show; a start
  // refused after it showed leaves them empty. A box that shows it reads empty
  // bytes as number 10. Setting a picture on a box (number 10,
  // SetPictureOnBoxes) ends the transfer there: its later calls pass that box
  // over. An empty start says the transfer is over: its decoder goes, and the
  // boxes keep what they show until a picture is set on them. The bytes need
  // live only during the call.
  virtual void ShowPartialPicture(const std::vector<ControlRef>& boxes, std::uint64_t transfer,
                                  std::span<const std::uint8_t> so_far) = 0;
  virtual void BrowserNavigate(const ControlRef& browser, const Text& address) = 0;
  // What a screen reader and a tooltip say of a control, beside its design; an
  // empty text removes it. They change nothing in the layout.
  virtual void SetAccessibleName(const ControlRef& target, const Text& name) = 0;
  virtual void SetAccessibleDescription(const ControlRef& target, const Text& description) = 0;
  virtual void SetToolTip(const ControlRef& target, const Text& text) = 0;

  // Runs once, at start-up: ExitProgram runs it on the user-interface thread.
  virtual void RegisterExitCleanup(std::function<void()> cleanup) = 0;
  // Dispatches events while any window is loaded.
  virtual void RunEventLoop() = 0;
  // Runs the clean-up on the user-interface thread, then ends the process with `code`.
  [[noreturn]] virtual void ExitProgram(int code) = 0;

  // Typed conveniences over GetProperty and SetProperty.
  int GetInt(const ControlRef& target, Property number);
  Text GetText(const ControlRef& target, Property number);
  Bytes GetBytes(const ControlRef& target, Property number);
  void SetInt(const ControlRef& target, Property number, int value) {
    SetProperty(target, number, PropertyValue(value));
  }
  void SetFlag(const ControlRef& target, Property number, bool value) {
    SetProperty(target, number, PropertyValue(value ? 1 : 0));
  }
  void SetText(const ControlRef& target, Property number, Text value) {
    SetProperty(target, number, PropertyValue(std::move(value)));
  }
  void SetBytes(const ControlRef& target, Property number, Bytes value) {
    SetProperty(target, number, PropertyValue(std::move(value)));
  }
};

// The placement rules both implementations follow.
int ClampSize(int value);
int ClampPosition(int value);
// A number as written to a window or control: positions and sizes clamped,
// visible and disabled made 0 or 1, every other number as given.
int ClampProperty(Property number, int value);
// Whether a window that is not loaded keeps this number for its load (0 to 7);
// the others need it loaded.
bool KeptUntilLoad(Property number);

}  // namespace zl
