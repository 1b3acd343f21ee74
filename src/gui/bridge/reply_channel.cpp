/*
 * Page calls are answered through here. make_responder wraps a reply in one shared PendingReply,
 * and every copy of the responder shares it. The first answer takes the reply atomically and posts
 * answer_now to the main loop. answer_now sends a JSON result as a JavaScript value through
 * return_json, or an error as a message. When the last copy goes unanswered, the destructor
 * answers with unanswered_call_text.
 */
#include "gui/bridge/reply_channel.hpp"

#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/main_loop.hpp"

#include <atomic>
#include <memory>

namespace tavro::gui {

namespace {

// Command results become JavaScript values here; the value is copied into the
// page, so one context of our own serves every reply.
JSCContext* reply_context()
{
    // Created on first use and kept for the life of the process.
    static glib::GObjectPtr<JSCContext> context = glib::GObjectPtr<JSCContext>::adopt(jsc_context_new());
    return context.get();
}

void return_json(WebKitScriptMessageReply* reply, const std::string& json)
{
    JSCContext* context = reply_context();
    auto value = glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json.c_str()));
    // Invalid JSON leaves an exception on the shared context; clearing it keeps it from failing
    // every later reply.
    if (!value || jsc_context_get_exception(context) != nullptr) {
        jsc_context_clear_exception(context);
        webkit_script_message_reply_return_error_message(reply, "Ongeldig antwoord van de opdracht.");
        return;
    }
    webkit_script_message_reply_return_value(reply, value.get());
}

// Owns one reference to the reply until it has been answered.
class PendingReply {
  public:
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { answer(fail(unanswered_call_text())); }

    void answer(app::Reply answer)
    {
        // The exchange lets only the first answer through; later calls, the destructor's among
        // them, find null and return.
        WebKitScriptMessageReply* reply = reply_.exchange(nullptr);
        if (reply == nullptr)
            return;
        glib::run_on_main([reply, answer = std::move(answer)] {
            answer_now(reply, answer);
            // Releases the reference taken in the constructor, after the answer has gone out.
            webkit_script_message_reply_unref(reply);
        });
    }

  private:
    std::atomic<WebKitScriptMessageReply*> reply_;
};

} // namespace

app::Responder make_responder(WebKitScriptMessageReply* reply)
{
    // A shared_ptr, so that the responder's copies share one PendingReply and its destructor runs
    // only when the last copy is dropped.
    auto pending = std::make_shared<PendingReply>(reply);
    return [pending](app::Reply answer) { pending->answer(std::move(answer)); };
}

void answer_now(WebKitScriptMessageReply* reply, const app::Reply& answer)
{
    if (answer)
        return_json(reply, *answer);
    else
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
}

std::string unanswered_call_text()
{
    return "De opdracht is beëindigd zonder antwoord.";
}

} // namespace tavro::gui
