#pragma once
// The web view that shows the page, with its own web context: the page
// scheme, the host object, the message bridge, events to the page, and the
// refusal of every navigation away from our origin and of new windows.

#include "gui/app/app_context.hpp"
#include "gui/bridge/page_events.hpp"
#include "gui/bridge/script_bridge.hpp"
#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/signal_connection.hpp"

#include <webkit2/webkit2.h>

#include <memory>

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

    GtkWidget* widget() const noexcept { return GTK_WIDGET(view_.get()); }
    PageEvents& events() noexcept { return *events_; }

  private:
    PageView() = default;
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);

    glib::GObjectPtr<WebKitWebContext> web_context_;
    glib::GObjectPtr<WebKitWebView> view_;
#if defined(TAVRO_AUTOMATION)
    std::unique_ptr<WebAutomation> automation_;
#endif
    std::unique_ptr<ScriptBridge> bridge_;
    std::unique_ptr<PageEvents> events_;
    glib::SignalConnection policy_signal_;
};

} // namespace tavro::gui
