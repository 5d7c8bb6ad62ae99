#pragma once
// An in-memory toolkit for tests: windows and controls are plain records built
// from the registered designs, nothing is drawn, and the test plays the user.
// It injects events, moves a simulated pointer, steps the timers and reads every
// property back. Worker routines run on real threads so that thread-sanitizer
// runs see the real interleavings.
//
// The thread that constructs the toolkit is its user-interface thread: tests
// drive events from it, and events and the exit clean-up run on it. Every
// operation may be called from any thread.
//
// ExitProgram does not end the process: it runs the clean-up once, records the
// code and throws ProgramExited, which unwinds the calling handler as the real
// exit would. The driving calls below (Raise, ChooseListItem, CloseWindow,
// PressKey, MovePointer, StepTimers, RunEventLoop) catch it, and after the exit
// no further event is delivered.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace zl {

// Thrown by HeadlessToolkit::ExitProgram in place of ending the process.
class ProgramExited : public std::exception {
 public:
  explicit ProgramExited(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "the program has exited"; }

 private:
  int code_;
};

struct Navigation {
  ControlRef browser;
  Text address;
  bool operator==(const Navigation&) const = default;
};

// One ShowPartialPicture call as a box took it.
struct PartialShown {
  std::uint64_t transfer = 0;
  std::size_t bytes = 0;  // of the start given
  std::chrono::steady_clock::time_point at;
};

struct ScreenSize {
  int width = 1920;
  int height = 1080;
};

inline constexpr int kKeyEscape = 27;

class HeadlessToolkit : public Toolkit {
 public:
  // `frame` is both what GetFrameMetrics reports and the frame every framed
  // window really has: outer size = client size + 2 frame widths (heights) +
  // the caption. Unframed windows have no frame.
  explicit HeadlessToolkit(FrameMetrics frame = {}, ScreenSize screen = {});
  // Waits for every started routine.
  ~HeadlessToolkit() override;

  // ---- Toolkit ----
  void RegisterWindow(WindowDesign design) override;
  PropertyValue GetProperty(const ControlRef& target, Property number) override;
  void SetProperty(const ControlRef& target, Property number, PropertyValue value) override;
  // Builds the window from its design, centred on the screen at its design
  // size, applies the numbers 0-7 stored while it was not loaded, then runs the
  // created event. A window that ends up visible is activated. Loading a loaded
  // window does nothing. An unregistered window throws std::invalid_argument.
  void LoadWindow(const std::string& window) override;
  bool IsLoaded(const ControlRef& target) override;
  NativeHandle HandleOf(const ControlRef& target) override;
  void SetZOrder(const std::string& window, int order) override;
  Point CursorPosition() override;
  // The first of the work areas set that holds the point, else the first one;
  // the whole screen when none was set.
  Rect WorkAreaAt(Point point) override;
  NativeHandle WindowUnderCursor() override;
  FrameMetrics GetFrameMetrics() override;
  void ListClear(const ControlRef& list) override;
  void ListAddItem(const ControlRef& list, const Text& text, int value) override;
  void ListAddItems(const ControlRef& list, std::vector<ListItem> items) override;
  // Counts the call and runs the routine on a new thread (or keeps it while
  // threads are held). A ProgramExited thrown in it ends only that thread.
  void StartThread(std::function<void()> routine) override;
  // Keeps the bytes for PreparedPictures; nothing is decoded in memory.
  void PreparePicture(const Bytes& bytes) override;
  // Decodes the box's bytes as the GTK boxes do, and counts the call.
  Size ShownPictureSize(const ControlRef& box) override;
  void SetPictureOnBoxes(const std::vector<ControlRef>& boxes, Bytes picture) override;
  // Decodes as the GTK boxes do, for ShownPictureSize, and records each call a box took.
  void ShowPartialPicture(const std::vector<ControlRef>& boxes, std::uint64_t transfer,
                          std::span<const std::uint8_t> so_far) override;
  void BrowserNavigate(const ControlRef& browser, const Text& address) override;
  // Kept with the loaded window or control (ignored when not loaded) and read
  // back below; a new load starts without them.
  void SetAccessibleName(const ControlRef& target, const Text& name) override;
  void SetAccessibleDescription(const ControlRef& target, const Text& description) override;
  void SetToolTip(const ControlRef& target, const Text& text) override;
  void RegisterExitCleanup(std::function<void()> cleanup) override;
  // Nothing to wait for in memory: runs what workers handed to the
  // user-interface thread (an ExitProgram) and returns.
  void RunEventLoop() override;
  // On the user-interface thread: runs the clean-up routines (the first call
  // only), records the code and throws ProgramExited. On another thread: hands
  // the exit to the user-interface thread (run there by the next driving call
  // or RunUiTasks) and throws ProgramExited to end the worker.
  [[noreturn]] void ExitProgram(int code) override;

  // ---- Driving: the test plays the user (call on the user-interface thread) ----

  // Runs the handler bound to the event of (window, control); false when none
  // is bound, the window is not loaded or the program has exited.
  bool Raise(const ControlRef& target, Event event);
  // The user clicks a control: its clicked event, unless the control or its
  // window is disabled or hidden. False when nothing was delivered.
  bool Click(const ControlRef& target);
  // The user picks an item in a drop-down list: the current item becomes
  // `index` (clamped), then the list-item-selected and list-closed events.
  void ChooseListItem(const ControlRef& list, int index);
  // The close button: can-be-closed; when its handler returns, the close goes
  // ahead: will-be-destroyed, then the window is unloaded.
  void CloseWindow(const std::string& window);
  // A key in the window: the key-pressed event, then Esc closes a window whose
  // design says so, like the close button.
  void PressKey(const std::string& window, int key);
  // Moves the pointer to a screen point and raises mouse-moved on our control
  // (or window) lying there, if any.
  void MovePointer(Point screen);
  // Moves the pointer without raising anything.
  void PlacePointer(Point screen);
  // The monitors' work areas, as WorkAreaAt gives them.
  void SetWorkAreas(std::vector<Rect> areas);
  // Another program's window covers the pointer: WindowUnderCursor gives 0.
  void SetForeignWindowAtPointer(bool covered);
  // Overrides the geometric answer of WindowUnderCursor with this control's
  // handle (0 when it is not loaded); nullopt returns to geometry.
  void SetControlUnderPointer(std::optional<ControlRef> target);
  // The screen point of a point in a window's or control's client area.
  Point ScreenPointOf(const ControlRef& target, Point client = {});
  // Advances the simulated clock: every running timer of a loaded window
  // fires once for each whole interval that elapses.
  void StepTimers(std::chrono::milliseconds elapsed);
  // Runs the tasks workers handed to the user-interface thread.
  void RunUiTasks();

  // ---- Observing ----
  std::vector<ListItem> ListItems(const ControlRef& list);
  // The calls that changed the list's items (each one change for a toolkit's
  // user-interface thread).
  int ListChangeCount(const ControlRef& list);
  std::vector<Navigation> Navigations();
  // What SetAccessibleName, SetAccessibleDescription and SetToolTip last gave
  // the control; empty for none.
  Text AccessibleNameOf(const ControlRef& target);
  Text AccessibleDescriptionOf(const ControlRef& target);
  Text ToolTipOf(const ControlRef& target);
  // Every picture set on a picture box, in order, empty bytes included.
  std::vector<Bytes> PicturesSetOn(const ControlRef& box);
  // Every partial picture a box took, in order.
  std::vector<PartialShown> PartialPicturesShownOn(const ControlRef& box);
  int StartedThreadCount();
  // The bytes of each PreparePicture call, in order.
  std::vector<Bytes> PreparedPictures();
  int ShownPictureSizeCount();
  // Starts the routines kept while held; holding keeps later ones back.
  void HoldThreads(bool hold);
  // Waits until every started routine has finished, including routines
  // started meanwhile. Held routines are not started.
  void WaitForThreads();
  std::optional<int> ExitCode();
  int CleanupRunCount();
  // The window most recently activated, empty for none.
  std::string ActiveWindow();
  int ActivationCount(const std::string& window);
  bool IsTopmost(const std::string& window);
  // The client area of a loaded window: outer size less the frame.
  Size ClientSize(const std::string& window);

 private:
  struct State;
  template <typename Body>
  void Drive(Body body);
  void DeliverExitHandedOver();

  std::unique_ptr<State> state_;
};

}  // namespace zl
