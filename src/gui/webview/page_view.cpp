/*
 * Builds the page's web view inside a context of its own. The settings turn off developer extras,
 * GPU compositing and script-opened windows. A content manager injects the host-object script into
 * the top frame at document start. create wires the parts in a fixed order: context, view,
 * optional automation, navigation policy, script bridge, page events. It starts the load only at
 * the end, so every handler is in place for the first navigation. on_decide_policy lets
 * navigations to our own origin through and drops every other navigation and every new window.
 */
#include "gui/webview/page_view.hpp"

#include "gui/bridge/host_script.hpp"
#include "gui/webview/automation.hpp"
#include "gui/webview/origin.hpp"
#include "gui/webview/web_context.hpp"

#include <string>

namespace tavro::gui {

namespace {

using glib::GObjectPtr;

GObjectPtr<WebKitSettings> view_settings()
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Without a GPU, compositing costs memory and the first show's time.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    return settings;
}

GObjectPtr<WebKitUserContentManager> content_manager()
{
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The match is copied into a std::string so the allow-list gets a NUL-terminated pointer. The
    // array ends with nullptr, and the script runs only on URIs that match.
    std::string match(HOST_SCRIPT_MATCH);
    const char* allow[] = {match.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(host_object_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The manager now holds the script, so our reference is dropped.
    webkit_user_script_unref(script);
    return manager;
}

GObjectPtr<WebKitWebView> new_view(WebKitWebContext* web_context)
{
    auto settings = view_settings();
    auto manager = content_manager();
#if defined(TAVRO_AUTOMATION)
    // The view is marked as controlled by automation only when an address was given. The flag is
    // passed at construction, together with the other properties.
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings.get(),
                              "user-content-manager", manager.get(), "is-controlled-by-automation",
                              gboolean(automation_requested()), nullptr);
#else
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings.get(),
                              "user-content-manager", manager.get(), nullptr);
#endif
    // g_object_new gives a floating reference for a widget. ref_sink turns it into a full one that
    // adopt takes over, so the view stays owned here even after it is put into a container.
    return GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

// Returns null when the decision has no action or no request. The caller then ignores the
// navigation.
const char* requested_uri(WebKitPolicyDecision* decision)
{
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

} // namespace

std::unique_ptr<PageView> PageView::create(const AppContext& context, BridgeTargets targets, bool sandbox)
{
    std::unique_ptr<PageView> page(new PageView());
    // The context comes first because the view is created inside it and automation hooks the
    // context's signal.
    page->web_context_ = create_web_context(context.pages, sandbox);
    page->view_ = new_view(page->web_context_.get());
    WebKitWebView* view = page->view_.get();
#if defined(TAVRO_AUTOMATION)
    if (automation_requested())
        page->automation_ = WebAutomation::enable(page->web_context_.get(), view);
#endif
    // The policy handler needs no user data: it decides from the decision alone.
    page->policy_signal_ =
        glib::SignalConnection(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    page->bridge_ = ScriptBridge::attach(view, std::move(targets));
    page->events_ = PageEvents::attach(view);
    webkit_web_view_load_uri(view, std::string(PAGE_START_URI).c_str());
    return page;
}

PageView::~PageView() = default;

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const char* uri = requested_uri(decision);
        if (uri != nullptr && is_own_origin(uri))
            return FALSE; // WebKit's own course: load it
        // Any URI outside our origin, and a missing URI, ends here: the decision is ignored, and
        // TRUE tells WebKit it has been handled.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // New windows are refused whatever their URI.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    // Other decision types, such as responses, take WebKit's default course.
    default:
        return FALSE;
    }
}

} // namespace tavro::gui
