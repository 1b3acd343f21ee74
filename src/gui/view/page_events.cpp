#include "gui/view/page_events.hpp"

#include "gui/testing/start_trace.hpp"
#include "gui/view/host_script.hpp"

#include <utility>

namespace tavro::gui {

// One event's evaluation in one page, as its answer finds it.
struct PageEvents::Evaluation {
    PageEvents* events;
    unsigned page;
    std::shared_ptr<Event> event;
};

std::unique_ptr<PageEvents> PageEvents::attach(WebKitWebView* view)
{
    return std::unique_ptr<PageEvents>(new PageEvents(view));
}

PageEvents::PageEvents(WebKitWebView* view)
    : view_(view), cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      load_signal_(view, "load-changed", G_CALLBACK(on_load_changed), this)
{
}

PageEvents::~PageEvents()
{
    g_cancellable_cancel(cancellable_.get());
}

void PageEvents::emit(std::string_view name, std::string_view payload_json, TakenIn taken_in)
{
    auto event =
        std::make_shared<Event>(Event{event_dispatch_script(name, payload_json), std::move(taken_in)});
    if (given_up_)
        done_with(event);
    else if (loaded_)
        send(std::move(event));
    else
        waiting_.push_back(std::move(event));
}

void PageEvents::page_gone()
{
    ++page_;
    loaded_ = false;
    // Sent first, so first again; the newest wait behind them.
    waiting_.insert(waiting_.begin(), sent_.begin(), sent_.end());
    sent_.clear();
}

void PageEvents::give_up()
{
    ++page_;
    given_up_ = true;
    auto dropped = std::move(sent_);
    dropped.insert(dropped.end(), waiting_.begin(), waiting_.end());
    sent_.clear();
    waiting_.clear();
    for (const auto& event : dropped)
        done_with(event);
}

void PageEvents::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* events = static_cast<PageEvents*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        events->given_up_ = false;
        events->page_gone();
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    events->loaded_ = true;
    trace_mark("page-loaded");
    auto waiting = std::exchange(events->waiting_, {});
    for (auto& waiting_event : waiting)
        events->send(std::move(waiting_event));
}

void PageEvents::send(std::shared_ptr<Event> event)
{
    auto view = view_.lock();
    if (!view)
        return;
    sent_.push_back(event);
    const std::string& script = event->script;
    auto* evaluation = new Evaluation{this, page_, std::move(event)};
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        cancellable_.get(), on_evaluated, evaluation);
}

// An answer means the script has run, and with it every listener (each one's
// failure is its own); its value is of no interest. A page without the host
// object has no listeners to wait for: its answer, too, lets the sender go.
// A failure means the page is going: WebKit answers an evaluation that its
// dying web process never ran before it reports the process's end.
void PageEvents::on_evaluated(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    g_autoptr(GError) error = nullptr;
    auto unread = glib::GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return; // the events are gone with their page view
    PageEvents* events = evaluation->events;
    if (evaluation->page != events->page_)
        return; // already waiting for the next page
    if (error) {
        events->page_gone();
        return;
    }
    events->done_with(evaluation->event);
}

void PageEvents::done_with(const std::shared_ptr<Event>& event)
{
    std::erase(sent_, event);
    if (auto done = std::exchange(event->taken_in, nullptr))
        done();
}

} // namespace tavro::gui
