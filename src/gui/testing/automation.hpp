#pragma once
// WebDriver automation of the page, for tests of the real application, in
// builds configured with TAVRO_AUTOMATION only (never the build that users
// run). A test starts the application as usual, with
//
//     TAVRO_WEBDRIVER_ADDRESS=127.0.0.1:<p>
//
// in its environment. The web context then serves WebKit's remote inspector
// at that address and allows automation, and the page's view is created
// under automation. The test runs
//
//     WebKitWebDriver --port=<q> --target=127.0.0.1:<p>
//
// and opens a session on http://127.0.0.1:<q> with browserName "Tavro": the
// session drives the window's own view, so the real start-up, tray and
// window paths stay in play. Other builds ignore the variable (and every
// build drops WebKit's own inspector variables at start-up,
// tray/application/tray_main.cpp).

#include "gui/glib/signal_connection.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace tavro::gui {

// Whether this run is driven by WebDriver. Other builds carry none of the
// automation code: the inspector server and automation cannot be switched on
// in them, whatever the environment holds.
#if defined(TAVRO_AUTOMATION)
bool automation_requested();
#else
constexpr bool automation_requested()
{
    return false;
}
#endif

// Creates the web context; under automation with the inspector server on.
WebKitWebContext* new_web_context_for_run();

#if defined(TAVRO_AUTOMATION)
class WebAutomation {
public:
    // Lets WebDriver sessions on the context drive view.
    static std::unique_ptr<WebAutomation> enable(WebKitWebContext* context, WebKitWebView* view);
    WebAutomation(const WebAutomation&) = delete;
    WebAutomation& operator=(const WebAutomation&) = delete;
    ~WebAutomation() = default;

private:
    explicit WebAutomation(WebKitWebView* view) : view_(view) {}
    static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    WebKitWebView* view_; // owned by the page view, which owns this object
    glib::SignalConnection started_signal_;
    glib::SignalConnection create_signal_;
};
#endif

} // namespace tavro::gui
