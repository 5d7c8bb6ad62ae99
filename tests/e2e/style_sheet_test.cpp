// The program's style sheets as GTK takes them, on an Xvfb display of the
// test's own: a sheet GTK refuses leaves the program running and says why.

#include "platform/gtk/style_sheet.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/gtk_on_display.h"
#include "tests/support/standard_error_capture.h"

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

}  // namespace
}  // namespace zl::gtk
