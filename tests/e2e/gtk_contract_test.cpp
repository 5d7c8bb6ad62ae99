// The GTK toolkit held to the toolkit contract, in this process, on an Xvfb
// display of its own with openbox.

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/ui_thread.h"
#include "platform/text/code_page.h"
#include "tests/contract/toolkit_contract.h"
#include "tests/e2e/x_session.h"

namespace zl::contract {
namespace {

// One display and one toolkit for the process: GTK starts once. The display
// goes with the last test, so that no Xvfb outlives the run; the toolkit is
// left as it is, as nothing runs its loop after that.
class GtkDisplay : public ::testing::Environment {
 public:
  void TearDown() override {
    delete session_;
    session_ = nullptr;
  }

  static Toolkit& Shared() {
    if (!session_) session_ = new e2e::XSession(true);
    static Toolkit* toolkit = CreateGtkToolkit().release();
    return *toolkit;
  }

 private:
  static inline e2e::XSession* session_ = nullptr;
};

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new GtkDisplay);

Toolkit& Gtk() { return GtkDisplay::Shared(); }

// The toplevel whose title ends in the window's name, as the contract's designs give it.
GtkWindow* Toplevel(const std::string& window) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(item->data));
    const std::string text = title ? title : "";
    if (text.size() > window.size() && text.compare(text.size() - window.size(), window.size(), window) == 0) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// The first widget under `widget`, its internal parts included, that `is` accepts.
GtkWidget* FindWidget(GtkWidget* widget, gboolean (*is)(GtkWidget*)) {
  if (is(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    gboolean (*is)(GtkWidget*);
    GtkWidget* found;
  } search{is, nullptr};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer data) {
        auto* looking = static_cast<Search*>(data);
        if (!looking->found) looking->found = FindWidget(child, looking->is);
      },
      &search);
  return search.found;
}

gboolean IsCombo(GtkWidget* widget) { return GTK_IS_COMBO_BOX(widget); }
// The line showing the choice: the one cell view of the combo that is shown.
gboolean IsShownLine(GtkWidget* widget) { return GTK_IS_CELL_VIEW(widget) && gtk_widget_get_visible(widget); }

GtkTreeView* OpenRows(GtkComboBox* combo) {
  return GTK_TREE_VIEW(gtk_accessible_get_widget(GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(combo))));
}

bool PopupShown(GtkComboBox* combo) {
  gboolean shown = FALSE;
  g_object_get(combo, "popup-shown", &shown, nullptr);
  return shown != FALSE;
}

std::string RowText(GtkTreeModel* model, int row) {
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, row)) return "(none)";
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

const ToolkitUnderTest kGtk{
    .toolkit = []() -> Toolkit& { return Gtk(); },
    .settle =
        [](const std::function<bool()>& done, int ms) {
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
          do {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          } while (std::chrono::steady_clock::now() < end);
          return done();
        },
    // What the window manager has put in the window's state.
    .is_above =
        [](Toolkit&, const std::string& window) {
          GtkWindow* toplevel = Toplevel(window);
          GdkWindow* native = toplevel ? gtk_widget_get_window(GTK_WIDGET(toplevel)) : nullptr;
          if (!native) return false;
          GdkAtom type = nullptr;
          gint format = 0;
          gint length = 0;
          guchar* data = nullptr;
          if (!gdk_property_get(native, gdk_atom_intern_static_string("_NET_WM_STATE"),
                                gdk_atom_intern_static_string("ATOM"), 0, 4096, FALSE, &type, &format, &length,
                                &data)) {
            return false;
          }
          const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
          bool found = false;
          const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
          for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
            found = found || atoms[i] == above;
          }
          g_free(data);
          return found;
        },
};

// Not the contract's, GTK's own: a worker's batch of list items is one wake-up
// of the user-interface thread however long, while that thread runs its loop
// and takes every task as soon as it comes.
TEST_P(ToolkitContract, AWorkersBatchOfItemsWakesTheUserInterfaceThreadOnce) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef list{window_, "list"};
  constexpr int kBatches = 20;
  constexpr int kEach = 500;
  std::atomic<bool> finished{false};
  const std::uint64_t before = gtk::QueuedUiTasks();
  std::thread worker([&] {
    for (int batch = 0; batch < kBatches; ++batch) {
      std::vector<ListItem> items;
      for (int i = 0; i < kEach; ++i) items.push_back({Cp936("项") + std::to_string(i), batch * kEach + i});
      kit_.ListAddItems(list, std::move(items));
    }
    finished = true;
  });
  // The loop waits for work as the program's does, waking at once for a task;
  // a timer makes sure it also looks at `finished` now and then.
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_LE(gtk::QueuedUiTasks() - before, static_cast<std::uint64_t>(kBatches));
  // Every item in, after the design's two.
  EXPECT_TRUE(GetParam()->settle(
      [&] {
        kit_.SetInt(list, Property::kCurrentItem, 1000000);
        return kit_.GetInt(list, Property::kCurrentItem) == 2 + kBatches * kEach - 1;
      },
      5000));
}

// Not the contract's either: a long batch goes into the list's model while
// nothing watches it, and the list comes back whole, shown: every title in
// order, the choice kept, the line showing it and the open list's rows on the
// model. Two batches queued at once, then one while the list is open.
TEST_P(ToolkitContract, ALongBatchIntoAShownListKeepsItsTitlesChoiceAndViews) {
  kit_.RegisterWindow(Design());
  kit_.LoadWindow(window_);
  const ControlRef list{window_, "list"};
  GtkWindow* toplevel = Toplevel(window_);
  ASSERT_NE(toplevel, nullptr);
  auto* combo = GTK_COMBO_BOX(FindWidget(GTK_WIDGET(toplevel), IsCombo));
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(GetParam()->settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(combo)) != FALSE; }, 5000));
  kit_.SetInt(list, Property::kCurrentItem, 1);
  constexpr int kBrowsed = 40;
  std::vector<std::string> titles = {"甲", "乙"};
  const auto batch = [&titles](int count) {
    std::vector<ListItem> items;
    for (int i = 0; i < count; ++i) {
      const std::string number = std::to_string(titles.size());
      titles.push_back("项目" + number);
      // A zero byte ends a title, as it did item by item; the rows after it stay in step.
      const Text end = i == 10 ? Text("\0", 1) + Cp936("尾") : Text();
      items.push_back({Cp936("项目") + number + end, static_cast<int>(titles.size())});
    }
    return items;
  };
  const struct {
    const char* step;
    bool open;
    std::vector<int> batches;
  } steps[] = {{"two long batches queued at once", false, {3000, 2000}},
               {"a long batch into the open list", true, {6000}}};
  for (const auto& step : steps) {
    if (step.open) {
      gtk_combo_box_popup(combo);
      ASSERT_TRUE(GetParam()->settle([&] { return PopupShown(combo); }, 5000)) << step.step;
      // The user has gone down the open rows with the keyboard, past the choice.
      GtkTreePath* path = gtk_tree_path_new_from_indices(kBrowsed, -1);
      gtk_tree_view_set_cursor(OpenRows(combo), path, nullptr, FALSE);
      gtk_tree_path_free(path);
    }
    std::vector<std::vector<ListItem>> made;
    for (const int count : step.batches) made.push_back(batch(count));
    // From a worker, while this thread (the user-interface one) waits: the
    // batches are queued together.
    std::thread worker([&] {
      for (auto& items : made) kit_.ListAddItems(list, std::move(items));
    });
    worker.join();
    GtkTreeModel* model = gtk_combo_box_get_model(combo);
    ASSERT_NE(model, nullptr) << step.step;
    EXPECT_TRUE(GetParam()->settle(
        [&] { return gtk_tree_model_iter_n_children(model, nullptr) == static_cast<int>(titles.size()); }, 5000))
        << step.step;
    int wrong = 0;
    for (std::size_t row = 0; row < titles.size(); ++row) {
      if (RowText(model, static_cast<int>(row)) != titles[row] && ++wrong <= 3) {
        ADD_FAILURE() << step.step << ": row " << row << " is " << RowText(model, static_cast<int>(row));
      }
    }
    EXPECT_EQ(wrong, 0) << step.step;
    EXPECT_EQ(gtk_combo_box_get_active(combo), 1) << step.step;
    EXPECT_EQ(kit_.GetInt(list, Property::kCurrentItem), 1) << step.step;
    GtkTreeView* rows = OpenRows(combo);
    EXPECT_EQ(gtk_tree_view_get_model(rows), model) << step.step << ": the open list's rows";
    if (step.open) {
      GtkTreePath* cursor = nullptr;
      gtk_tree_view_get_cursor(rows, &cursor, nullptr);
      EXPECT_TRUE(cursor && gtk_tree_path_get_indices(cursor)[0] == kBrowsed)
          << step.step << ": the open list's cursor stays where the user took it";
      if (cursor) gtk_tree_path_free(cursor);
    }
    auto* line = GTK_CELL_VIEW(FindWidget(GTK_WIDGET(combo), IsShownLine));
    ASSERT_NE(line, nullptr) << step.step;
    EXPECT_EQ(gtk_cell_view_get_model(line), model) << step.step << ": the line showing the choice";
    GtkTreePath* shown = gtk_cell_view_get_displayed_row(line);
    EXPECT_TRUE(shown && gtk_tree_path_get_depth(shown) == 1 && gtk_tree_path_get_indices(shown)[0] == 1)
        << step.step << ": the line shows the choice";
    if (shown) gtk_tree_path_free(shown);
    EXPECT_EQ(PopupShown(combo), step.open) << step.step;
    if (PopupShown(combo)) gtk_combo_box_popdown(combo);
  }
}

INSTANTIATE_TEST_SUITE_P(Gtk, ToolkitContract, ::testing::Values(&kGtk),
                         [](const ::testing::TestParamInfo<const ToolkitUnderTest*>&) { return "gtk"; });

}  // namespace
}  // namespace zl::contract
