#pragma once
// The web context of the page view.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/setup/app_context.hpp"

#include <webkit2/webkit2.h>

namespace tavro::gui {

// A context with our scheme, the page's language, the web processes'
// sandbox when it can start here (sandbox_probe.hpp), and a cache sized for
// one local page. pages must outlive it.
glib::GObjectPtr<WebKitWebContext> create_web_context(const PageFileProvider& pages, bool sandbox);

} // namespace tavro::gui
