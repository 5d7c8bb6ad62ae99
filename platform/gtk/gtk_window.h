#pragma once
// A loaded window: the GTK widgets built from a window design, and the state
// that property reads give back.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/picture_box.h"
#include "platform/gtk/surface.h"
#include "platform/gtk/text_label.h"
#include "platform/gtk/window_accessible.h"
#include "platform/toolkit.h"

namespace zl::gtk {

struct LoadedControl {
  ControlDesign state;  // the design, kept up to date by property writes
  NativeHandle handle = 0;
  Gtk::Widget* widget = nullptr;  // none for timers and the browser
  PictureBox* picture = nullptr;
  TextLabel* label = nullptr;
  Gtk::Button* button = nullptr;
  Gtk::ComboBoxText* combo = nullptr;
  Bytes picture_bytes;
  // The transfer whose partial picture the box shows (0: none), and the last
  // one a picture set on the box ended.
  std::uint64_t partial_transfer = 0;
  std::uint64_t partial_ended = 0;
  std::vector<int> item_values;
  bool setting_item = false;  // a programmatic change raises no selection event
  int item_when_opened = -1;  // the list's choice when its drop-down last opened
  bool list_open = false;     // from the drop-down's opening until its close is reported
  sigc::connection timer;
  void* browser = nullptr;
};

// The text a drop-down list shows for an item, in UTF-8. Titles come from the
// network: one of a megabyte froze the window for seconds whenever the list was
// laid out, so a line holds at most the first 512 bytes, more than any list is
// wide, and ends in an ellipsis when cut.
std::string ListLineText(const Text& item);

// Items as a drop-down list shows them, made on the thread that adds them: each
// line's UTF-8 text (ListLineText) ended by a zero byte, all in one buffer, and
// the items' values.
struct ListLines {
  std::string text;
  std::vector<int> values;
};
ListLines MakeListLines(const std::vector<ListItem>& items);

// Adds the lines after the list's items, keeping its choice. A long batch goes
// into the list's model while nothing watches it: a watched model costs each
// of its views (the open list's rows, the line showing the choice) a signal
// and an update for every row.
void AppendListLines(LoadedControl& control, const ListLines& lines);

// Gives the open list's rows the list's own accessible name, so that a screen
// reader entering them hears it.
void NameOpenList(Gtk::ComboBox& combo);

// What a loaded window needs from the toolkit.
struct WindowHooks {
  std::function<NativeHandle()> new_handle;
  std::function<void(const std::string& control, Event event)> raise;
  std::function<void()> close_requested;     // the close button or Esc
  std::function<void(GdkWindow*)> realized;  // the native window exists, its frame functions set
};

class LoadedWindow {
 public:
  LoadedWindow(const WindowDesign& design, WindowHooks hooks);
  ~LoadedWindow();
  LoadedWindow(const LoadedWindow&) = delete;
  LoadedWindow& operator=(const LoadedWindow&) = delete;

  Gtk::Window& window() { return *window_; }
  Surface& client() { return *client_; }
  const WindowDesign& design() const { return design_; }
  NativeHandle handle() const { return handle_; }
  LoadedControl* Find(const std::string& name);
  std::vector<std::unique_ptr<LoadedControl>>& controls() { return controls_; }

  // Starts the timers; called once the created event may run.
  void StartTimers();
  // Puts the control where its state says.
  void Place(LoadedControl& control);
  void SetControlVisible(LoadedControl& control, bool visible);
  void SetCurrentItem(LoadedControl& control, int item);

  // Logical window values: position and outer size as last set.
  int left = 0;
  int top = 0;
  int outer_width = 0;
  int outer_height = 0;
  bool visible = true;
  bool mapped = false;
  bool activate_on_map = false;  // shown by the program: take the focus once mapped
  // From the window's own crossing events: where the X server does not know
  // the pointer (XWayland, with it over another client or output), these
  // still tell that it left.
  bool pointer_inside = false;
  // Whether the pointer has left the window since it was mapped: a pointer
  // that was already there when it appeared has not moved onto its controls.
  bool pointer_left_since_map = false;

 private:
  std::unique_ptr<LoadedControl> Build(const ControlDesign& design);
  void Connect(LoadedControl& control);
  void ConnectPointerEvents(Gtk::Widget& widget, const std::string& name);
  Gtk::Fixed& ParentOf(const LoadedControl& control);
  void KeepKeyboardFocus();

  WindowDesign design_;
  WindowHooks hooks_;
  NativeHandle handle_;
  std::unique_ptr<ProgramWindow> window_;
  Surface* client_ = nullptr;
  Gtk::Widget* first_keyboard_control_ = nullptr;  // in reading order
  sigc::connection keep_focus_;
  std::vector<std::unique_ptr<LoadedControl>> controls_;
};

}  // namespace zl::gtk
