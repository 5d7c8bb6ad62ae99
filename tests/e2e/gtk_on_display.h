#pragma once
// A suite that runs GTK in its own process, on an Xvfb display of the suite's
// own without a window manager.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "tests/e2e/x_session.h"

namespace zl::e2e {

class GtkOnDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession(false);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Gtk::Main::init_gtkmm_internals();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

 private:
  static inline XSession* session_ = nullptr;
};

}  // namespace zl::e2e
