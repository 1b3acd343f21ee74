#include "gui/view/page_events.hpp"

#include "gui/testing/start_trace.hpp"
#include "gui/view/host_script.hpp"

namespace tavro::gui {

std::unique_ptr<PageEvents> PageEvents::attach(WebKitWebView* view)
{
    return std::unique_ptr<PageEvents>(new PageEvents(view));
}

PageEvents::PageEvents(WebKitWebView* view)
    : view_(view), load_signal_(view, "load-changed", G_CALLBACK(on_load_changed), this)
{
}

void PageEvents::emit(std::string_view name, std::string_view payload_json)
{
    std::string script = event_dispatch_script(name, payload_json);
    if (loaded_)
        run(script);
    else
        waiting_.push_back(std::move(script));
}

void PageEvents::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* events = static_cast<PageEvents*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        events->loaded_ = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    events->loaded_ = true;
    trace_mark("page-loaded");
    auto waiting = std::move(events->waiting_);
    events->waiting_.clear();
    for (const auto& script : waiting)
        events->run(script);
}

void PageEvents::run(const std::string& script)
{
    auto view = view_.lock();
    if (!view)
        return;
    webkit_web_view_evaluate_javascript(view.get(), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

} // namespace tavro::gui
