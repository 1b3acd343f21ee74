#pragma once
// Events to the page. The page's listeners exist only once its script has
// run, so events sent while the page is still loading wait until it has.

#include "gui/glib/signal_connection.hpp"
#include "gui/glib/weak_ref.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace tavro::gui {

class PageEvents {
public:
    static std::unique_ptr<PageEvents> attach(WebKitWebView* view);
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;
    ~PageEvents() = default;

    // Sends the event to every listener of the page; payload is JSON text.
    void emit(std::string_view name, std::string_view payload_json);

private:
    explicit PageEvents(WebKitWebView* view);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void run(const std::string& script);

    glib::WeakRef<WebKitWebView> view_;
    bool loaded_ = false;
    std::vector<std::string> waiting_;
    glib::SignalConnection load_signal_;
};

} // namespace tavro::gui
