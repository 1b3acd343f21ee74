#pragma once
// What the page's WebKit processes may keep while the tray sits idle. The
// page is one local document with a list: it needs no page or memory cache
// (the context's cache model) and no more than a few megabytes of heap, so
// the web and network processes are told a small memory budget and release
// what they can whenever they are over it. The budget never ends a process.

#include <webkit2/webkit2.h>

namespace tavro::gui {

// A new web context whose web processes keep to the budget (transfer full).
// The network process's budget is set here too, before any network process
// starts: WebKit only applies it to network processes started after it.
WebKitWebContext* new_budgeted_web_context();

} // namespace tavro::gui
