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
// Ends the page still running, so that no web process outlives the program.
ZL_BROWSER_EXPORT void zl_browser_end_pages(void* browser);
}
