#pragma once
// Events to the page. The page's listeners exist only once its script has
// run, so events sent while the page is still loading wait until it has.
//
// Each event tells its sender once the page has taken it in (its listeners
// have run), or once the page is given up: the shell holds the keys typed
// after a show until then, so that they land behind what the event does to
// the page. An event sent to a page that then went (its web process died, a
// new load began) is sent again to the page that follows.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/glib/weak_ref.hpp"

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace tavro::gui {

class PageEvents {
public:
    using TakenIn = std::function<void()>;

    static std::unique_ptr<PageEvents> attach(WebKitWebView* view);
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;
    ~PageEvents();

    // Sends the event to every listener of the page; payload is JSON text.
    // taken_in runs once, on this thread, when the page has run its
    // listeners or when the event is given up.
    void emit(std::string_view name, std::string_view payload_json, TakenIn taken_in);
    // The page is gone (its web process died): what it was sent and may not
    // have run waits for the next page.
    void page_gone();
    // No page follows for now: every event still waiting or on its way is
    // dropped, and its sender told; so is every event sent until a new page
    // starts to load.
    void give_up();

private:
    struct Event {
        std::string script;
        TakenIn taken_in;
    };
    struct Evaluation;

    explicit PageEvents(WebKitWebView* view);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer evaluation);
    void send(std::shared_ptr<Event> event);
    // Tells the event's sender, once, and forgets the event.
    void done_with(const std::shared_ptr<Event>& event);

    glib::WeakRef<WebKitWebView> view_;
    // Cancelled when this goes, so that no evaluation answers into it.
    glib::GObjectPtr<GCancellable> cancellable_;
    bool loaded_ = false;
    bool given_up_ = false;
    // Counts the pages this has sent to: an answer from an earlier page says
    // nothing about the current one.
    unsigned page_ = 0;
    std::deque<std::shared_ptr<Event>> waiting_; // for the page to load
    std::deque<std::shared_ptr<Event>> sent_;    // on their way, in order
    glib::SignalConnection load_signal_;
};

} // namespace tavro::gui
