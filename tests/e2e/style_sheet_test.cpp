// The program's style sheets as GTK takes them, on an Xvfb display of the
// test's own: a sheet GTK refuses leaves the program running and says why.

#include "platform/gtk/style_sheet.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/gtk/gtk_toolkit.h"
#include "tests/e2e/gtk_on_display.h"
#include "tests/support/bounded_run.h"
#include "tests/support/standard_error_capture.h"

extern char** environ;

namespace zl::gtk {
namespace {

class StyleSheetTest : public e2e::GtkOnDisplayTest {};

TEST_F(StyleSheetTest, ATakenSheetGivesAProviderARefusedOneNoneAndALine) {
  struct Case {
    const char* css;
    bool taken;
  };
  const Case cases[] = {
      {"* { font-size: 13px; font-weight: bold; }", true},
      {"* { -GtkComboBox-appears-as-list: true; }", true},
      {"* { font-size: 13px", false},          // cut short
      {"* { colour: red; }", false},           // no such property
      {"* { font-size: large-ish; }", false},  // no such value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    StandardErrorCapture error;
    const Glib::RefPtr<Gtk::CssProvider> sheet = StyleSheet(c.css, "the test's sheet");
    const std::string said = error.Finish();
    EXPECT_EQ(static_cast<bool>(sheet), c.taken);
    if (c.taken) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said.rfind("zhulan-preview: the style sheet for the test's sheet was refused: ", 0), 0u) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
  }
}

// GLib makes the C locale it converts numbers in once per process, so each try
// is a fresh process. Without the start prepared, most of them refused the sheet
// ("not a number: Resource temporarily unavailable").
TEST(StyleSheetBesideAWorker, EveryStartTakesTheSheet) {
  constexpr int kStarts = 100;
  int refused = 0;
  int other = 0;
  for (int start = 0; start < kStarts; ++start) {
    // A start takes milliseconds; the bound is for a loaded machine.
    const int status = RunBounded(ZL_STYLE_BESIDE_WORKER, environ, std::chrono::seconds(20));
    if (status == 1) ++refused;
    if (status != 0 && status != 1) ++other;
  }
  EXPECT_EQ(refused, 0) << "of " << kStarts << " starts";
  EXPECT_EQ(other, 0) << "starts that hung or crashed, of " << kStarts;
}

// The catalogue's thread reads the environment (GIO, libproxy, libcurl) while
// the toolkit starts, so what GTK is told through it is written before that
// thread exists, and the toolkit's start writes nothing then.
TEST(ToolkitEnvironment, IsWrittenBeforeAnyWorkerStarts) {
  unsetenv("GDK_BACKEND");
  unsetenv("GDK_GL");
  PrepareToolkitStart();
  const char* backend = getenv("GDK_BACKEND");
  const char* gl = getenv("GDK_GL");
  EXPECT_STREQ(backend, "x11");
  EXPECT_STREQ(gl, "disable");
}

}  // namespace
}  // namespace zl::gtk
