/*
 * Creates the page view's web context through the automation helper, so the inspector server
 * applies when requested. The context turns on the sandbox only when a trial bubblewrap run
 * succeeds, sets one preferred language and a document-viewer cache model, and registers the page
 * scheme.
 */
#include "gui/webview/web_context.hpp"

#include "gui/webview/automation.hpp"
#include "gui/webview/page_scheme.hpp"

#include <glib.h>

namespace tavro::gui {

namespace {

constexpr const char* PREFERRED_LANGUAGES[] = {"nl-NL", nullptr};

} // namespace

bool sandbox_can_start()
{
    // The trial runs `true` under bwrap with a read-only root and all namespaces unshared. It
    // returns false when bwrap is not in PATH.
    gchar* bwrap = g_find_program_in_path("bwrap");
    if (bwrap == nullptr)
        return false;
    const gchar* argv[] = {bwrap,           "--ro-bind",         "/",    "/",
                           "--unshare-all", "--die-with-parent", "true", nullptr};
    gint status = -1;
    gboolean spawned = g_spawn_sync(
        nullptr, const_cast<gchar**>(argv), nullptr,
        GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_SEARCH_PATH), nullptr,
        nullptr, nullptr, nullptr, &status, nullptr);
    g_free(bwrap);
    // status stays at -1 if the spawn fails, so spawned is checked first. Only a normal exit with
    // status 0 counts.
    return spawned && g_spawn_check_wait_status(status, nullptr);
}

glib::GObjectPtr<WebKitWebContext> create_web_context(const PageFileProvider& pages)
{
    auto context = glib::GObjectPtr<WebKitWebContext>::adopt(new_web_context_for_run());
    if (sandbox_can_start())
        webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_preferred_languages(context.get(), PREFERRED_LANGUAGES);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(context.get(), pages);
    return context;
}

} // namespace tavro::gui
