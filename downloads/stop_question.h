#pragma once
// The question asked before a running download is given up: quitting the
// program, or closing a download's window. Going on is the default, for the
// keyboard too, as browsers ask it.

#include <gtk/gtk.h>

#include <functional>

namespace zl::gtk {

struct StopQuestion {
  GtkWindow* over = nullptr;  // the window it belongs to
  const char* detail = "";    // under the title
  const char* stop_label = "";
  std::function<void()> stop;  // the user chose `stop_label`; not run when the question goes unanswered
};

// "下载尚未完成" with "继续下载" (the default) and the stop button. One question
// per window it belongs to: asked again, the open one is raised instead.
void AskBeforeStopping(StopQuestion question);

// Takes back the question open over `over`, if any: there is nothing left to stop.
void DismissStopQuestion(GtkWindow* over);
// Puts new words under the title of the question open over `over`, if any.
void UpdateStopQuestion(GtkWindow* over, const char* detail);

}  // namespace zl::gtk
