#include "platform/gtk/gtk_window.h"

#include <algorithm>

#include "platform/text/char_boundaries.h"
#include "platform/text/code_page.h"
#include "platform/gtk/style_sheet.h"
#include "platform/gtk/x11_window.h"

namespace zl::gtk {
namespace {

// A style sheet of the widget's own; font properties reach its children by
// inheritance.
void ApplyFont(Gtk::Widget& widget, const FontDesign& font) {
  if (font.pixel_height <= 0 && !font.bold) return;
  std::string css = "* {";
  if (font.pixel_height > 0) css += " font-size: " + std::to_string(font.pixel_height) + "px;";
  if (font.bold) css += " font-weight: bold;";
  css += " }";
  if (const auto sheet = StyleSheet(css, "a control's font")) {
    widget.get_style_context()->add_provider(sheet, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

// The combo's open part: its menu, or the rows of a list-style drop-down.
GtkWidget* PopupOf(Gtk::ComboBox& combo) {
  AtkObject* accessible = gtk_combo_box_get_popup_accessible(combo.gobj());
  if (!accessible || !GTK_IS_ACCESSIBLE(accessible)) return nullptr;
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}

// The first toggle button among the widget's parts, internal ones included.
GtkWidget* FindToggle(GtkWidget* widget) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer result) {
        auto** toggle = static_cast<GtkWidget**>(result);
        if (!*toggle) *toggle = FindToggle(child);
      },
      &found);
  return found;
}

}  // namespace

void NameOpenList(Gtk::ComboBox& combo) {
  AtkObject* list = gtk_widget_get_accessible(GTK_WIDGET(combo.gobj()));
  const gchar* name = atk_object_get_name(list);
  if (!name) return;
  AtkObject* rows = gtk_combo_box_get_popup_accessible(combo.gobj());
  if (rows && g_strcmp0(atk_object_get_name(rows), name) != 0) atk_object_set_name(rows, name);
  // The keyboard goes to a button inside the list, which GTK leaves unnamed in
  // an unnamed box: a screen reader following the focus heard nothing. It is
  // named as the list and belongs to it.
  GtkWidget* button = FindToggle(GTK_WIDGET(combo.gobj()));
  if (!button) return;
  AtkObject* pressed = gtk_widget_get_accessible(button);
  if (g_strcmp0(atk_object_get_name(pressed), name) != 0) atk_object_set_name(pressed, name);
  if (atk_object_get_parent(pressed) != list) atk_object_set_parent(pressed, list);
}

namespace {

// The drop-down of a combo box lies outside the combo's style tree; it gets the
// list's font through the same kind of sheet, once per popup widget (the combo
// makes a new one when its style switches it to a list).
void ApplyFontToPopup(Gtk::ComboBox& combo, const FontDesign& font) {
  GtkWidget* popup = PopupOf(combo);
  if (!popup || g_object_get_data(G_OBJECT(popup), "zl-font")) return;
  g_object_set_data(G_OBJECT(popup), "zl-font", popup);
  ApplyFont(*Glib::wrap(popup), font);
}

// The larger of the work area's heights below and above the list, less the
// open list's edge.
int RoomForOpenList(GtkWidget* list) {
  constexpr int kEdge = 2;
  GdkWindow* window = gtk_widget_get_window(list);
  GtkAllocation place;
  gtk_widget_get_allocation(list, &place);
  int top = 0;
  int left = 0;
  gdk_window_get_root_coords(window, place.x, place.y, &left, &top);
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window), &area);
  const int below = area.y + area.height - (top + place.height);
  const int above = top - area.y;
  return std::max(std::max(below, above) - kEdge, 1);
}

// GTK opens the list at the height of all its rows, before it fits the list to
// the screen: while it measures, it turns the list's scrolling off. Once every
// row had been measured, as after the list was emptied and filled again, 20,000
// items asked X for a window taller than the 32,767 pixels it allows, and the
// program ended with BadAlloc. The list is kept scrolling instead, and asks for
// the height of its rows up to the room on screen below or above it, whichever
// is larger; GTK places it where that height fits.
void KeepListScrolling(GtkScrolledWindow* scrolled, GtkWidget* list) {
  GtkPolicyType across = GTK_POLICY_NEVER;
  GtkPolicyType down = GTK_POLICY_NEVER;
  gtk_scrolled_window_get_policy(scrolled, &across, &down);
  if (down != GTK_POLICY_NEVER) return;
  // Measured only when it can open: measuring the rows loads their fonts, which
  // before the window is shown would keep it from the screen for some 15 ms.
  if (gtk_widget_get_mapped(list)) {
    int rows_least = 0;
    int rows_height = 0;
    gtk_widget_get_preferred_height(gtk_bin_get_child(GTK_BIN(scrolled)), &rows_least, &rows_height);
    gtk_scrolled_window_set_min_content_height(scrolled, std::clamp(rows_height, 1, RoomForOpenList(list)));
  }
  gtk_scrolled_window_set_policy(scrolled, across, GTK_POLICY_AUTOMATIC);
}

void KeepOpenListWithinScreen(Gtk::ComboBox& combo) {
  GtkWidget* rows = PopupOf(combo);
  GtkWidget* scrolled = rows ? gtk_widget_get_parent(rows) : nullptr;
  if (!scrolled || !GTK_IS_SCROLLED_WINDOW(scrolled) || g_object_get_data(G_OBJECT(scrolled), "zl-scrolling")) return;
  g_object_set_data(G_OBJECT(scrolled), "zl-scrolling", scrolled);
  KeepListScrolling(GTK_SCROLLED_WINDOW(scrolled), GTK_WIDGET(combo.gobj()));
  // The popup belongs to the combo, which outlives it.
  g_signal_connect(scrolled, "notify::vscrollbar-policy",
                   reinterpret_cast<GCallback>(+[](GtkScrolledWindow* changed, GParamSpec*, gpointer list) {
                     KeepListScrolling(changed, static_cast<GtkWidget*>(list));
                   }),
                   combo.gobj());
}

// The line that shows the choice in place of the combo's own, as data on the combo.
constexpr char kChoiceLine[] = "zl-choice-line";

// The combo sizes itself by the line showing the choice, so a title wider than
// the list made the list wider, over the controls beside it. That line is
// replaced by one that ends such a title in an ellipsis.
void ShowChoiceEllipsized(Gtk::ComboBox& combo, GtkWidget* shown) {
  GtkWidget* line = gtk_widget_get_parent(shown);
  if (!line || !GTK_IS_BOX(line)) return;
  GtkWidget* own = gtk_cell_view_new();
  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(own), text, TRUE);
  gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(own), text, "text", 0);
  gtk_cell_view_set_model(GTK_CELL_VIEW(own), gtk_combo_box_get_model(combo.gobj()));
  gtk_widget_set_hexpand(own, TRUE);  // as the line it replaces: the button fills the list
  gtk_box_pack_start(GTK_BOX(line), own, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(line), own, 0);
  gtk_widget_show(own);
  g_object_set_data(G_OBJECT(combo.gobj()), kChoiceLine, own);
  gtk_widget_set_no_show_all(shown, TRUE);
  gtk_widget_hide(shown);
  auto follow = [&combo, own] {
    GtkTreeIter active;
    GtkTreePath* path = nullptr;
    if (gtk_combo_box_get_active_iter(combo.gobj(), &active)) {
      path = gtk_tree_model_get_path(gtk_combo_box_get_model(combo.gobj()), &active);
    }
    gtk_cell_view_set_displayed_row(GTK_CELL_VIEW(own), path);
    if (path) gtk_tree_path_free(path);
  };
  follow();
  combo.signal_changed().connect(follow);
}

// The drop-down as a scrolling list, as the platform's own drop-down lists are.
// A menu drop-down keeps a widget and a row reference per item and updates all of
// them on every insert: filling it item by item takes time growing with the
// square of the count (half an hour for a catalogue of 100,000 entries).
void DropDownAsList(Gtk::ComboBox& combo, const FontDesign& font) {
  if (const auto sheet = StyleSheet("* { -GtkComboBox-appears-as-list: true; }", "the drop-down list")) {
    combo.get_style_context()->add_provider(sheet, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  combo.signal_style_updated().connect([&combo, font] {
    ApplyFontToPopup(combo, font);
    KeepOpenListWithinScreen(combo);
    NameOpenList(combo);  // a new popup when the style made it a list
  });
  // The list has its design size; the line showing the choice need not measure
  // every item to fit the widest, which it did on each layout (seconds per
  // choice with 100,000 items). The line that replaces it does not either.
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(combo.gobj()));
  if (!shown || !GTK_IS_CELL_VIEW(shown)) return;
  gtk_cell_view_set_fit_model(GTK_CELL_VIEW(shown), FALSE);
  ShowChoiceEllipsized(combo, shown);
  // The open list's rows end a long title in an ellipsis too: drawn whole, it
  // ran past the list's edge as glyphs drawn over each other.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo.gobj()));
  for (GList* cell = cells; cell; cell = cell->next) {
    if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  }
  g_list_free(cells);
}

// GTK reports a choice only when it changes the list's item, yet choosing the
// item already shown is how a user asks for its picture again. The open list's
// rows note a row clicked or taken with the keyboard, so that the close can
// tell a choice of the same row from a list dismissed with Esc or a click
// elsewhere. They see the event before the combo's own handlers, which stop it.
constexpr char kRowChosen[] = "zl-row-chosen";

gboolean NoteRowChoice(GtkWidget* rows, GdkEvent* event, gpointer) {
  GtkTreeView* view = GTK_TREE_VIEW(rows);
  bool chose = false;
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
    const GdkEventButton& button = event->button;
    GtkTreePath* path = nullptr;
    const bool on_row = button.button == 1 && button.window == gtk_tree_view_get_bin_window(view) &&
                        gtk_tree_view_get_path_at_pos(view, static_cast<gint>(button.x), static_cast<gint>(button.y),
                                                      &path, nullptr, nullptr, nullptr);
    if (path) gtk_tree_path_free(path);
    // A release counts only after a press on a row of this opening: the click
    // that opened a list lying over the combo is not a choice.
    if (event->type == GDK_BUTTON_PRESS) {
      g_object_set_data(G_OBJECT(rows), "zl-row-pressed", GINT_TO_POINTER(on_row ? 1 : 0));
    } else {
      chose = on_row && g_object_get_data(G_OBJECT(rows), "zl-row-pressed");
    }
  } else if (event->type == GDK_KEY_PRESS) {
    switch (event->key.keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_ISO_Enter:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_space:
      case GDK_KEY_KP_Space:
        chose = true;
        break;
      default:
        break;
    }
  }
  if (chose) g_object_set_data(G_OBJECT(rows), kRowChosen, GINT_TO_POINTER(1));
  return FALSE;
}

// Starts noting choices for one opening of the list.
void WatchRowChoice(Gtk::ComboBox& combo) {
  GtkWidget* rows = PopupOf(combo);
  if (!rows || !GTK_IS_TREE_VIEW(rows)) return;
  g_object_set_data(G_OBJECT(rows), kRowChosen, nullptr);
  g_object_set_data(G_OBJECT(rows), "zl-row-pressed", nullptr);
  if (g_object_get_data(G_OBJECT(rows), "zl-watched")) return;
  g_object_set_data(G_OBJECT(rows), "zl-watched", rows);
  g_signal_connect(rows, "event", G_CALLBACK(NoteRowChoice), nullptr);
}

bool RowWasChosen(Gtk::ComboBox& combo) {
  GtkWidget* rows = PopupOf(combo);
  return rows && g_object_get_data(G_OBJECT(rows), kRowChosen) != nullptr;
}

// Reading order: rows from the top, left to right within a row, a control
// belonging to the row of the one above it when its middle lies within that
// one's height. GTK's own focus order goes by the top edge alone, which put
// the button (top 7) before the list beside it (top 8).
std::vector<const LoadedControl*> ReadingOrder(std::vector<const LoadedControl*> controls) {
  std::stable_sort(controls.begin(), controls.end(),
                   [](const LoadedControl* a, const LoadedControl* b) { return a->state.top < b->state.top; });
  std::vector<std::vector<const LoadedControl*>> rows;
  for (const LoadedControl* control : controls) {
    const int middle = control->state.top + control->state.height / 2;
    const ControlDesign* first = rows.empty() ? nullptr : &rows.back().front()->state;
    if (first && middle < first->top + first->height) {
      rows.back().push_back(control);
    } else {
      rows.push_back({control});
    }
  }
  std::vector<const LoadedControl*> ordered;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const LoadedControl* a, const LoadedControl* b) { return a->state.left < b->state.left; });
    ordered.insert(ordered.end(), row.begin(), row.end());
  }
  return ordered;
}

// Tab goes through the controls that take the keyboard in reading order.
void SetReadingFocusOrder(Gtk::Fixed& client, const std::vector<const LoadedControl*>& ordered) {
  GList* chain = nullptr;
  for (const LoadedControl* control : ordered) chain = g_list_append(chain, control->widget->gobj());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(client.gobj()), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

// A shape box only draws a line, and a progress bar has no property that
// could set it: neither has anything to tell a screen reader.
bool IsDecoration(const LoadedControl& control) {
  return control.state.kind == ControlKind::kShapeBox || control.state.kind == ControlKind::kProgressBar;
}

void PaintShape(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  cr->set_source_rgb(0, 0, 0);
  cr->set_line_width(1);
  cr->rectangle(0.5, 0.5, width - 1, height - 1);
  cr->stroke();
}

}  // namespace

namespace {

constexpr std::size_t kLongestLine = 512;

std::size_t LineCut(const Text& item) {
  if (item.size() <= kLongestLine) return item.size();
  std::size_t cut = kLongestLine;
  if (!CharBoundaries(item).IsBoundary(cut)) --cut;  // the byte before is a lead byte
  return cut;
}

}  // namespace

std::string ListLineText(const Text& item) {
  const std::size_t cut = LineCut(item);
  std::string line = Utf8FromCp936(std::string_view(item).substr(0, cut));
  if (cut < item.size()) line += "…";
  return line;
}

ListLines MakeListLines(const std::vector<ListItem>& items) {
  ListLines lines;
  lines.values.reserve(items.size());
  std::size_t bytes = 0;
  for (const ListItem& item : items) bytes += item.text.size() + 1;
  lines.text.reserve(bytes + bytes / 2);  // code page 936's two bytes are UTF-8's three
  for (const ListItem& item : items) {
    const std::size_t cut = LineCut(item.text);
    const std::size_t start = lines.text.size();
    AppendUtf8FromCp936(std::string_view(item.text).substr(0, cut), lines.text);
    if (cut < item.text.size()) lines.text += "…";
    // A zero byte ends the line, as it ends the text GTK is given.
    lines.text.resize(std::min(lines.text.size(), lines.text.find('\0', start)));
    lines.text += '\0';
    lines.values.push_back(item.value);
  }
  return lines;
}

void AppendListLines(LoadedControl& control, const ListLines& lines) {
  constexpr std::size_t kQuietFrom = 64;
  GtkComboBox* combo = GTK_COMBO_BOX(control.combo->gobj());
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  const auto insert = [&lines](GtkListStore* store) {
    for (std::size_t at = 0; at < lines.text.size(); at = lines.text.find('\0', at) + 1) {
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, lines.text.c_str() + at, -1);
    }
  };
  if (!model || !GTK_IS_LIST_STORE(model)) return;
  control.item_values.insert(control.item_values.end(), lines.values.begin(), lines.values.end());
  // Taken again, the model is walked to its end by the open list's rows: a
  // batch short beside the rows already in (the last one of a long catalogue)
  // goes in watched, so that the walks of a whole fill cost about as much as
  // one. Open, the list shows its rows as they come.
  const auto rows_before = static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr));
  if (lines.values.size() < kQuietFrom || 2 * lines.values.size() < rows_before ||
      control.combo->property_popup_shown().get_value()) {
    insert(GTK_LIST_STORE(model));
    return;
  }
  // The combo lets go of the model but its open list's rows do not, and the
  // line showing the choice has a model of its own: all three let go.
  GtkWidget* rows = PopupOf(*control.combo);
  auto* line = static_cast<GtkCellView*>(g_object_get_data(G_OBJECT(combo), kChoiceLine));
  const int active = gtk_combo_box_get_active(combo);
  g_object_ref(model);
  control.setting_item = true;
  gtk_combo_box_set_model(combo, nullptr);
  if (rows && GTK_IS_TREE_VIEW(rows)) gtk_tree_view_set_model(GTK_TREE_VIEW(rows), nullptr);
  if (line) gtk_cell_view_set_model(line, nullptr);
  insert(GTK_LIST_STORE(model));
  gtk_combo_box_set_model(combo, model);  // the open list's rows take it again with it
  if (line) gtk_cell_view_set_model(line, model);
  // The line follows the choice when it changes; set again, it shows it.
  gtk_combo_box_set_active(combo, active);
  control.setting_item = false;
  g_object_unref(model);
}

LoadedWindow::LoadedWindow(const WindowDesign& design, WindowHooks hooks)
    : design_(design), hooks_(std::move(hooks)), handle_(hooks_.new_handle()) {
  // A popup is an override-redirect window: the window manager (or XWayland's
  // compositor) neither places, decorates, focuses nor lists it, so it lies
  // where the program moves it. Its type says what it is to compositors that
  // draw by type (shadows, fades): a tooltip, opened at the pointer.
  window_ = std::make_unique<ProgramWindow>(design.popup ? Gtk::WINDOW_POPUP : Gtk::WINDOW_TOPLEVEL);
  if (design.popup) window_->set_type_hint(Gdk::WINDOW_TYPE_HINT_TOOLTIP);
  window_->set_title(Utf8FromCp936(design.caption));
  window_->set_decorated(design.framed);
  window_->set_resizable(design.resizable);
  window_->set_skip_taskbar_hint(!design.in_taskbar);
  window_->set_skip_pager_hint(!design.in_taskbar);
  window_->add_events(Gdk::KEY_PRESS_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // The program places its windows, also when a hidden one is shown again
  // (the window manager would otherwise place it anew by its own rules).
  gtk_window_set_geometry_hints(window_->gobj(), nullptr, nullptr, GDK_HINT_USER_POS);
  // Tells the window manager which frame buttons to offer.
  gtk_widget_realize(GTK_WIDGET(window_->gobj()));
  auto functions = Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE;
  if (design.minimize_button) functions |= Gdk::FUNC_MINIMIZE;
  if (design.maximize_button) functions |= Gdk::FUNC_MAXIMIZE;
  if (design.resizable) functions |= Gdk::FUNC_RESIZE;
  window_->get_window()->set_functions(functions);
  // Some window managers (openbox among them) draw every frame button unless
  // the decorations leave it out, even one whose function is not offered.
  if (design.framed) {
    auto decorations = Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU;
    if (design.minimize_button) decorations |= Gdk::DECOR_MINIMIZE;
    if (design.maximize_button) decorations |= Gdk::DECOR_MAXIMIZE;
    if (design.resizable) decorations |= Gdk::DECOR_RESIZEH;
    window_->get_window()->set_decorations(decorations);
  }
  if (hooks_.realized) hooks_.realized(window_->get_window()->gobj());

  client_ = Gtk::manage(new Surface(design.width, design.height));
  client_->get_style_context()->add_class("zl-client");
  window_->add(*client_);
  ConnectPointerEvents(*client_, {});

  window_->signal_delete_event().connect([this](GdkEventAny*) {
    hooks_.close_requested();
    return true;  // the toolkit destroys the window itself
  });
  window_->signal_key_press_event().connect(
      [this](GdkEventKey* key) {
        bool escape = key->keyval == GDK_KEY_Escape;
        hooks_.raise({}, Event::kKeyPressed);
        if (escape && design_.esc_closes) {
          hooks_.close_requested();
          return true;
        }
        return false;
      },
      false);
  window_->signal_map_event().connect([this](GdkEventAny*) {
    mapped = true;
    pointer_left_since_map = false;
    // The first control that takes the keyboard has it when the window
    // appears, so that the first key is not lost: the list itself, as a screen
    // reader hears it, not the button inside it that GTK may have chosen.
    if (first_keyboard_control_) first_keyboard_control_->grab_focus();
    if (activate_on_map) {
      activate_on_map = false;
      GdkWindow* native = window_->get_window()->gobj();
      if (design_.popup) {
        // No window manager activates it: it takes the keyboard itself while
        // it is shown, as an open menu does.
        gdk_seat_grab(gdk_display_get_default_seat(gdk_window_get_display(native)), native,
                      GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr);
      } else {
        // Window managers may leave a newly mapped window unfocused; asking
        // with a current timestamp activates it.
        gdk_window_focus(native, ServerTime(native));
      }
    }
    return false;
  });
  // The drop-down list remakes its parts when its style applies, which takes
  // the focus from the window: it goes back to the first control.
  window_->signal_set_focus().connect([this](Gtk::Widget* focus) {
    if (!focus && mapped && !keep_focus_.connected()) {
      keep_focus_ = Glib::signal_idle().connect([this] {
        KeepKeyboardFocus();
        return false;
      });
    }
  });
  window_->signal_enter_notify_event().connect([this](GdkEventCrossing* crossing) {
    if (crossing->detail != GDK_NOTIFY_INFERIOR) pointer_inside = true;
    return false;
  });
  window_->signal_leave_notify_event().connect([this](GdkEventCrossing* crossing) {
    if (crossing->detail != GDK_NOTIFY_INFERIOR) {
      pointer_inside = false;
      pointer_left_since_map = true;
    }
    return false;
  });
  window_->signal_unmap_event().connect([this](GdkEventAny*) {
    mapped = false;
    pointer_inside = false;
    if (design_.popup) {
      gdk_seat_ungrab(gdk_display_get_default_seat(gdk_window_get_display(window_->get_window()->gobj())));
    }
    return false;
  });

  for (const ControlDesign& control : design.controls) controls_.push_back(Build(control));
  // The first control of the design lies on top: GTK stacks later children
  // higher, so they go in from the last.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    LoadedControl& control = **it;
    if (!control.widget) continue;
    ParentOf(control).put(*control.widget, control.state.left, control.state.top);
    control.widget->set_size_request(control.state.width, control.state.height);
    control.widget->set_sensitive(!control.state.disabled);
    control.widget->set_no_show_all(!control.state.visible);
    Connect(control);
  }
  std::vector<const LoadedControl*> keyboard_controls;
  std::vector<const LoadedControl*> spoken_controls;
  for (const auto& control : controls_) {
    if (!control->widget || !control->state.parent.empty()) continue;
    if (control->button || control->combo) keyboard_controls.push_back(control.get());
    if (!IsDecoration(*control)) spoken_controls.push_back(control.get());
  }
  keyboard_controls = ReadingOrder(std::move(keyboard_controls));
  SetReadingFocusOrder(*client_, keyboard_controls);
  if (!keyboard_controls.empty()) first_keyboard_control_ = keyboard_controls.front()->widget;
  std::vector<Gtk::Widget*> spoken;
  for (const LoadedControl* control : ReadingOrder(std::move(spoken_controls))) spoken.push_back(control->widget);
  window_->SetAccessibleControls(std::move(spoken));
}

LoadedWindow::~LoadedWindow() {
  for (auto& control : controls_) control->timer.disconnect();
  keep_focus_.disconnect();
}

void LoadedWindow::KeepKeyboardFocus() {
  // The first control that takes the keyboard has it whenever nothing else does.
  if (first_keyboard_control_ && mapped && !window_->get_focus()) first_keyboard_control_->grab_focus();
}

LoadedControl* LoadedWindow::Find(const std::string& name) {
  for (auto& control : controls_) {
    if (control->state.name == name) return control.get();
  }
  return nullptr;
}

Gtk::Fixed& LoadedWindow::ParentOf(const LoadedControl& control) {
  if (!control.state.parent.empty()) {
    LoadedControl* parent = Find(control.state.parent);
    if (parent && parent->widget) {
      if (auto* fixed = dynamic_cast<Gtk::Fixed*>(parent->widget)) return *fixed;
    }
  }
  return *client_;
}

std::unique_ptr<LoadedControl> LoadedWindow::Build(const ControlDesign& design) {
  auto control = std::make_unique<LoadedControl>();
  control->state = design;
  control->state.width = ClampSize(design.width);
  control->state.height = ClampSize(design.height);
  control->handle = hooks_.new_handle();
  switch (design.kind) {
    case ControlKind::kShapeBox: {
      auto* shape = Gtk::manage(new Surface(design.width, design.height));
      shape->SetPainter(PaintShape);
      control->widget = shape;
      break;
    }
    case ControlKind::kPictureBox:
      control->picture = Gtk::manage(new PictureBox(design.width, design.height, design.fit, design.sunken_edge));
      control->widget = control->picture;
      break;
    case ControlKind::kTransparentLabel:
      control->label = Gtk::manage(new TextLabel(design.width, design.height, design.font, design.color));
      control->label->SetText(Utf8FromCp936(design.text));
      control->widget = control->label;
      break;
    case ControlKind::kButton:
      control->button = Gtk::manage(new Gtk::Button(Utf8FromCp936(design.text)));
      ApplyFont(*control->button, design.font);
      control->widget = control->button;
      break;
    case ControlKind::kDropDownList: {
      control->combo = Gtk::manage(new Gtk::ComboBoxText(false));
      for (const Text& item : design.items) {
        control->combo->append(ListLineText(item));
        control->item_values.push_back(0);
      }
      ApplyFont(*control->combo, design.font);
      DropDownAsList(*control->combo, design.font);
      ApplyFontToPopup(*control->combo, design.font);
      KeepOpenListWithinScreen(*control->combo);
      control->widget = control->combo;
      SetCurrentItem(*control, design.current_item);
      break;
    }
    case ControlKind::kProgressBar:
      control->widget = Gtk::manage(new Gtk::ProgressBar());
      break;
    case ControlKind::kTimer:
    case ControlKind::kWebBrowser:
      break;  // nothing to draw: the browser is never shown
  }
  return control;
}

void LoadedWindow::ConnectPointerEvents(Gtk::Widget& widget, const std::string& name) {
  // Like native child windows, a control keeps its pointer events to itself.
  widget.signal_motion_notify_event().connect([this, name](GdkEventMotion*) {
    hooks_.raise(name, Event::kMouseMoved);
    return true;
  });
  // The pointer coming back over the control is a movement onto it, even
  // when no motion follows: the control moved under a still pointer, or
  // XWayland sending only an enter as the pointer returns from another
  // output. Crossings from grabs, and a window appearing under the pointer,
  // are no movement.
  widget.signal_enter_notify_event().connect([this, name](GdkEventCrossing* crossing) {
    if (crossing->mode == GDK_CROSSING_NORMAL && crossing->detail != GDK_NOTIFY_INFERIOR && pointer_left_since_map) {
      hooks_.raise(name, Event::kMouseMoved);
    }
    return false;
  });
  widget.signal_button_press_event().connect([this, name](GdkEventButton* press) {
    if (press->button == 1 && press->type == GDK_BUTTON_PRESS) hooks_.raise(name, Event::kLeftButtonPressed);
    if (press->button == 1 && press->type == GDK_2BUTTON_PRESS) hooks_.raise(name, Event::kDoubleClicked);
    return true;
  });
  widget.signal_button_release_event().connect([this, name](GdkEventButton* release) {
    if (release->button == 1) hooks_.raise(name, Event::kLeftButtonReleased);
    if (release->button == 3) hooks_.raise(name, Event::kRightButtonReleased);
    return true;
  });
  widget.signal_scroll_event().connect([this, name](GdkEventScroll* scroll) {
    // Smooth scrolling reports a zero step at the end of a gesture.
    if (scroll->direction != GDK_SCROLL_SMOOTH || scroll->delta_x != 0 || scroll->delta_y != 0) {
      hooks_.raise(name, Event::kWheelTurned);
    }
    return true;
  });
}

void LoadedWindow::Connect(LoadedControl& control) {
  const std::string name = control.state.name;
  if (dynamic_cast<Surface*>(control.widget)) ConnectPointerEvents(*control.widget, name);
  if (control.button) {
    control.button->signal_clicked().connect([this, name] { hooks_.raise(name, Event::kClicked); });
  }
  if (control.combo) {
    LoadedControl* target = &control;
    control.combo->signal_changed().connect([this, name, target] {
      if (target->setting_item) return;
      hooks_.raise(name, Event::kListItemSelected);
      // A key or the wheel on the closed list chose without opening it: that
      // choice ends as one made in the open list does, with the close, which
      // sets what the choice allows (the download button among them).
      if (!target->list_open) hooks_.raise(name, Event::kListClosed);
    });
    control.combo->property_popup_shown().signal_changed().connect([this, name, target] {
      if (target->combo->property_popup_shown().get_value()) {
        target->list_open = true;
        target->item_when_opened = target->combo->get_active_row_number();
        WatchRowChoice(*target->combo);
        return;
      }
      // The choice is applied after the menu closes; report the close after it.
      Glib::signal_idle().connect_once([this, name, target] {
        target->list_open = false;
        if (RowWasChosen(*target->combo) && target->combo->get_active_row_number() == target->item_when_opened) {
          hooks_.raise(name, Event::kListItemSelected);
        }
        hooks_.raise(name, Event::kListClosed);
      });
    });
  }
}

void LoadedWindow::StartTimers() {
  for (auto& control : controls_) {
    if (control->state.kind != ControlKind::kTimer || control->state.interval_ms <= 0) continue;
    const std::string name = control->state.name;
    control->timer = Glib::signal_timeout().connect(
        [this, name] {
          hooks_.raise(name, Event::kTimer);
          return true;
        },
        static_cast<unsigned>(control->state.interval_ms));
  }
}

void LoadedWindow::Place(LoadedControl& control) {
  if (!control.widget) return;
  if (auto* parent = dynamic_cast<Gtk::Fixed*>(control.widget->get_parent())) {
    parent->move(*control.widget, control.state.left, control.state.top);
  }
  if (auto* surface = dynamic_cast<Surface*>(control.widget)) {
    surface->SetDesignSize(control.state.width, control.state.height);
  }
  control.widget->set_size_request(control.state.width, control.state.height);
}

void LoadedWindow::SetControlVisible(LoadedControl& control, bool shown) {
  control.state.visible = shown;
  if (!control.widget || control.state.kind == ControlKind::kWebBrowser) return;
  control.widget->set_no_show_all(!shown);
  if (shown) {
    control.widget->show_all();
  } else {
    control.widget->hide();
  }
}

void LoadedWindow::SetCurrentItem(LoadedControl& control, int item) {
  if (!control.combo) return;
  int count = static_cast<int>(control.item_values.size());
  item = std::clamp(item, -1, count - 1);
  control.setting_item = true;
  control.combo->set_active(item);
  control.setting_item = false;
  control.state.current_item = item;
}

}  // namespace zl::gtk
