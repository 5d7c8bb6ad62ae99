#pragma once
// The "另存为" dialog, one at a time: a question asked while a dialog is open
// waits for it, so a page or a quick second click never stacks dialogs.

#include <functional>
#include <string>

namespace zl::gtk {

struct SaveQuestion {
  std::string suggested_name;                           // the server's; only its last component is offered
  std::function<void(const std::string& path)> answer;  // empty path: refused
};

void AskWhereToSave(SaveQuestion question);

}  // namespace zl::gtk
