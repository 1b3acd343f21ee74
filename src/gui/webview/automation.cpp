/*
 * Keeps WebDriver automation off unless the run asked for it. clean_inspector_environment removes
 * the inspector variables so no web process inherits them, and in TAVRO_AUTOMATION builds it first
 * saves the WebDriver address. It must run before automation_requested or new_web_context_for_run,
 * which only see that saved address. When an address exists, the context starts its inspector
 * server on it and allows automation. WebAutomation then answers every session's request for a
 * view with the page's one existing view.
 */
#include "gui/webview/automation.hpp"

#include <glib.h>

#include <cstdlib>

namespace tavro::gui {

namespace {

constexpr const char* INSPECTOR_SERVER = "WEBKIT_INSPECTOR_SERVER";
constexpr const char* INSPECTOR_HTTP_SERVER = "WEBKIT_INSPECTOR_HTTP_SERVER";
[[maybe_unused]] constexpr const char* WEBDRIVER_ADDRESS = "TAVRO_WEBDRIVER_ADDRESS";
constexpr const char* AUTOMATION_NAME = "Tavro";

// A function-local static. clean_inspector_environment sets it at most once, and it stays empty
// until then.
std::optional<std::string>& webdriver_address()
{
    static std::optional<std::string> address;
    return address;
}

} // namespace

void clean_inspector_environment()
{
    unsetenv(INSPECTOR_SERVER);
    unsetenv(INSPECTOR_HTTP_SERVER);
#if defined(TAVRO_AUTOMATION)
    // An empty variable counts as unset. The variable is removed either way, so child processes
    // never see it.
    if (const char* address = std::getenv(WEBDRIVER_ADDRESS); address != nullptr && *address != '\0')
        webdriver_address() = address;
    unsetenv(WEBDRIVER_ADDRESS);
#endif
}

bool automation_requested()
{
    // This is false before clean_inspector_environment has run. It is always false in builds
    // without TAVRO_AUTOMATION.
    return webdriver_address().has_value();
}

WebKitWebContext* new_web_context_for_run()
{
    if (!automation_requested())
        return webkit_web_context_new();
    // The inspector server starts with the context; the variable is gone
    // again before any web process could inherit it.
    setenv(INSPECTOR_SERVER, webdriver_address()->c_str(), 1);
    WebKitWebContext* context = webkit_web_context_new();
    unsetenv(INSPECTOR_SERVER);
    webkit_web_context_set_automation_allowed(context, TRUE);
    return context;
}

std::unique_ptr<WebAutomation> WebAutomation::enable(WebKitWebContext* context, WebKitWebView* view)
{
    std::unique_ptr<WebAutomation> automation(new WebAutomation(view));
    // The signal gets the raw object pointer as user data, so the returned object must stay alive
    // for as long as the context can emit the signal.
    automation->started_signal_ =
        glib::SignalConnection(context, "automation-started", G_CALLBACK(on_started), automation.get());
    return automation;
}

void WebAutomation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    auto* automation = static_cast<WebAutomation*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, AUTOMATION_NAME);
    webkit_application_info_set_version(info, 0, 1, 2);
    webkit_automation_session_set_application_info(session, info);
    // Only our own reference is dropped here, after the session has been given the info.
    webkit_application_info_unref(info);
    // The session's view requests are hooked only once the session exists, with the same object as
    // user data.
    automation->create_signal_ =
        glib::SignalConnection(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

WebKitWebView* WebAutomation::on_create_web_view(WebKitAutomationSession*, gpointer self)
{
    // Each request gets the page's existing view. No new view is ever created.
    return static_cast<WebAutomation*>(self)->view_;
}

} // namespace tavro::gui
