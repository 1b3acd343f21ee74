#pragma once
// The one handler of the page's script messages. Every message is checked
// before anything runs: the sender must be our own page, the message one
// text of the one shape (page_message.hpp), a shell operation must be in the
// permission table. Every message is answered exactly once.

#include "gui/glib/signal_connection.hpp"
#include "gui/glib/weak_ref.hpp"
#include "gui/setup/page_view_library.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace tavro::gui {

class ScriptBridge {
public:
    // Registers the handler on the view's content manager; unregistered again
    // when the bridge goes.
    static std::unique_ptr<ScriptBridge> attach(WebKitWebView* view, BridgeTargets targets);
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;
    ~ScriptBridge();

private:
    ScriptBridge(WebKitWebView* view, BridgeTargets targets);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(JSCValue* value, WebKitScriptMessageReply* reply);
    bool from_own_page() const;

    glib::WeakRef<WebKitWebView> view_;
    glib::GObjectPtr<WebKitUserContentManager> manager_;
    BridgeTargets targets_;
    glib::SignalConnection message_signal_;
};

} // namespace tavro::gui
