#pragma once
// The web context of the page view, and the web processes' sandbox.

#include "gui/app/app_context.hpp"
#include "gui/glib/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

namespace tavro::gui {

// A context with our scheme, the page's language, the sandbox when it can
// start, and a cache sized for one local page. pages must outlive it.
glib::GObjectPtr<WebKitWebContext> create_web_context(const PageFileProvider& pages);

// Whether bubblewrap can build the sandbox here (it needs namespaces that
// some containers do not grant). Without it the web processes would fail.
bool sandbox_can_start();

} // namespace tavro::gui
