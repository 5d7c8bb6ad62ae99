#pragma once
// Opens the browser module at its first use. Linking WebKit into the program
// would cost every start-up memory and time, for a control most runs never use.

namespace zl::gtk {

struct BrowserModule {
  void* (*create)();
  void (*navigate)(void* browser, const char* utf8_address);
  void (*end_pages)(void* browser);
  void (*set_window)(void* browser, void* gtk_window);
  int (*may_close)(void* browser, void (*close)(void* data), void* data);
};

// Null, after a message on standard error, when the module cannot be opened.
const BrowserModule* LoadBrowserModule();

}  // namespace zl::gtk
