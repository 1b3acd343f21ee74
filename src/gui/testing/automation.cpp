/*
 * Switches WebDriver automation on for a run when the environment names an address, in automation
 * builds; other builds only create a plain web context. The address is read once and removed from
 * the environment. It is handed to the web context through the inspector variable only while the
 * context is created. Each session that starts on the context is given the application's name and
 * the page's existing view.
 */
#include "gui/testing/automation.hpp"

#include <glib.h>

#include <cstdlib>

namespace tavro::gui {

#if defined(TAVRO_AUTOMATION)

namespace {

constexpr const char* INSPECTOR_SERVER = "WEBKIT_INSPECTOR_SERVER";
constexpr const char* AUTOMATION_NAME = "Tavro";

// Taken from the environment (and removed from it) on first use, which is
// before the first web process could inherit it.
std::optional<std::string> take_webdriver_address()
{
    const char* name = "TAVRO_WEBDRIVER_ADDRESS";
    std::optional<std::string> address;
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
        address = value;
    // The variable is removed even when it is empty or absent, so no child process sees it.
    unsetenv(name);
    return address;
}

const std::optional<std::string>& webdriver_address()
{
    // The static is set once, on the first call, so later calls still see the address after it is
    // gone from the environment.
    static const std::optional<std::string> address = take_webdriver_address();
    return address;
}

} // namespace

bool automation_requested()
{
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
    // The constructor is private, so make_unique cannot be used; automation.get() serves as the
    // signals' user data while the object lives.
    std::unique_ptr<WebAutomation> automation(new WebAutomation(view));
    automation->started_signal_ =
        glib::SignalConnection(context, "automation-started", G_CALLBACK(on_started), automation.get());
    return automation;
}

void WebAutomation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    auto* automation = static_cast<WebAutomation*>(self);
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, AUTOMATION_NAME);
    webkit_application_info_set_version(info, 0, 1, 2);
    webkit_automation_session_set_application_info(session, info);
    automation->create_signal_ =
        glib::SignalConnection(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

WebKitWebView* WebAutomation::on_create_web_view(WebKitAutomationSession*, gpointer self)
{
    // Returning the existing view rather than a new one makes the session drive the window's own
    // page.
    return static_cast<WebAutomation*>(self)->view_;
}

#else

WebKitWebContext* new_web_context_for_run()
{
    return webkit_web_context_new();
}

#endif

} // namespace tavro::gui
