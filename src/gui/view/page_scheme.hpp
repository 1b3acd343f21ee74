#pragma once
// The page's own scheme: tavro://localhost/ serves the embedded page files,
// decompressed per request, HTML with the content security policy. Nothing
// is ever read from disk.

#include "gui/setup/app_context.hpp"

#include <webkit2/webkit2.h>

namespace tavro::gui {

// Registers the scheme on the context, as secure (so the page is a secure
// context) and not as local (that would break fetch() of our own files).
// pages must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageFileProvider& pages);

} // namespace tavro::gui
