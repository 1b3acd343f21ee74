#pragma once
// The web view that shows the page, with its own web context: the page
// scheme, the host object, the message bridge, events to the page, and the
// refusal of every navigation away from our origin and of new windows.
//
// WebKit starts no new web process when one dies: the view would keep its
// last frame and answer nothing. The page is loaded again instead (what it
// shows comes from the application's state, which lives in this process);
// when the new process dies again at once, the view gives way to a notice
// in the window rather than loading for ever.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/setup/app_context.hpp"
#include "gui/view/page_events.hpp"
#include "gui/view/script_bridge.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace tavro::gui {

#if defined(TAVRO_AUTOMATION)
class WebAutomation;
#endif

class PageView {
public:
    // Creates the view and starts loading the page. context must outlive it.
    static std::unique_ptr<PageView> create(const AppContext& context, BridgeTargets targets, bool sandbox);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    ~PageView();

    GtkWidget* widget() const noexcept { return stack_.get(); }
    GtkWidget* keyboard_widget() const noexcept;
    PageEvents& events() noexcept { return *events_; }

private:
    PageView() = default;
    void build_stack();
    void load_page();
    void show_notice();
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_retry(GtkButton*, gpointer self);

    glib::GObjectPtr<WebKitWebContext> web_context_;
    glib::GObjectPtr<WebKitWebView> view_;
#if defined(TAVRO_AUTOMATION)
    std::unique_ptr<WebAutomation> automation_;
#endif
    std::unique_ptr<ScriptBridge> bridge_;
    std::unique_ptr<PageEvents> events_;
    // The view, or in its place the notice that the page cannot be shown.
    glib::GObjectPtr<GtkWidget> stack_;
    GtkWidget* notice_ = nullptr;       // owned by the stack
    GtkWidget* retry_ = nullptr;        // owned by the notice
    std::optional<gint64> last_reload_; // monotonic microseconds
    glib::SignalConnection policy_signal_;
    glib::SignalConnection terminated_signal_;
    glib::SignalConnection retry_signal_;
};

} // namespace tavro::gui
