/*
 * Makes the web context for the page view: a fresh context, with the sandbox only when asked for,
 * nl-NL as the preferred language, the document viewer cache model, and the page scheme registered
 * on it.
 */
#include "gui/view/web_context.hpp"

#include "gui/testing/automation.hpp"
#include "gui/view/page_scheme.hpp"

#include <glib.h>

namespace tavro::gui {

namespace {

constexpr const char* PREFERRED_LANGUAGES[] = {"nl-NL", nullptr};

} // namespace

glib::GObjectPtr<WebKitWebContext> create_web_context(const PageFileProvider& pages, bool sandbox)
{
    auto context = glib::GObjectPtr<WebKitWebContext>::adopt(new_web_context_for_run());
    if (sandbox)
        webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_preferred_languages(context.get(), PREFERRED_LANGUAGES);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context.get(), pages);
    return context;
}

} // namespace tavro::gui
