#pragma once
// The entry points of the browser module. The module links WebKit; the toolkit
// opens it at the first navigation so that start-up never pays for WebKit.

#ifndef ZL_BROWSER_EXPORT
#define ZL_BROWSER_EXPORT
#endif

extern "C" {

// A hidden browser, owned by the module for the life of the process.
ZL_BROWSER_EXPORT void* zl_browser_create(void);
// Navigates; a response the browser cannot show is offered for download.
ZL_BROWSER_EXPORT void zl_browser_navigate(void* browser, const char* utf8_address);
// Ends the page still running and the module's own requests, so that no web
// process or request outlives the program.
ZL_BROWSER_EXPORT void zl_browser_end_pages(void* browser);
// The GtkWindow that holds the browser: its dialogs and download windows belong to it.
ZL_BROWSER_EXPORT void zl_browser_set_window(void* browser, void* gtk_window);
// Whether the window holding the browser may close now: 1 when no download
// runs. Otherwise 0, the user is asked, and `close(data)` runs once they chose
// to quit and every download was cancelled and its partial data removed.
ZL_BROWSER_EXPORT int zl_browser_may_close(void* browser, void (*close)(void* data), void* data);
}
