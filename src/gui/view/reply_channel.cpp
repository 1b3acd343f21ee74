#include "gui/view/reply_channel.hpp"

#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/main_loop.hpp"
#include "gui/view/kept_reply.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <memory>

namespace tavro::gui {

namespace {

// An answer this large (a list of some ten thousand entries) has left the
// heap holding its parsed reply, its list and its text; once it is with the
// page, those pages go back to the system.
constexpr std::size_t LARGE_ANSWER_BYTES = 1024 * 1024;

std::string unreadable_reply_text()
{
    return "Ongeldig antwoord van de opdracht.";
}

// The answer goes to the page as its JSON text, which the host object reads
// there: one string crosses to the page instead of a tree of values built
// here, copied by WebKit into its own form and built once more in the page.
void return_json(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json)
{
    if (context == nullptr) {
        webkit_script_message_reply_return_error_message(reply, unreadable_reply_text().c_str());
        return;
    }
    auto value = glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

void answer_in(WebKitScriptMessageReply* reply, JSCContext* context, const pagecommands::Reply& answer)
{
    if (answer)
        return_json(reply, context, *answer);
    else
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
}

// Where one answer goes: the reply and the context of the message it
// answers. Let go on the main thread only, where JavaScriptCore may be
// touched: the last reference to a context can end its machine.
class ReplyTarget {
public:
    ReplyTarget(WebKitScriptMessageReply* reply, JSCValue* message)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(glib::GObjectPtr<JSCContext>::retain(message ? jsc_value_get_context(message) : nullptr))
    {
    }
    ReplyTarget(const ReplyTarget&) = delete;
    ReplyTarget& operator=(const ReplyTarget&) = delete;
    ~ReplyTarget() { webkit_script_message_reply_unref(reply_); }

    void answer(const pagecommands::Reply& answer) const { answer_in(reply_, context_.get(), answer); }

private:
    WebKitScriptMessageReply* reply_;
    glib::GObjectPtr<JSCContext> context_;
};

// Owns the target until it has been answered; the answer may come from any thread.
class PendingReply {
public:
    PendingReply(std::unique_ptr<ReplyTarget> target, std::string held)
        : target_(target.release()), held_(std::move(held))
    {
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { answer(fail(unanswered_call_text())); }

    void answer(pagecommands::Reply answer)
    {
        ReplyTarget* target = target_.exchange(nullptr);
        if (target == nullptr)
            return;
        // Also when only a reference to it goes out: its text was made all the same.
        const bool large = answer && answer->size() >= LARGE_ANSWER_BYTES;
        if (answer)
            answer = wire_text(std::move(*answer), held_);
        glib::run_on_main([target, large, answer = std::move(answer)]() mutable {
            std::unique_ptr<ReplyTarget> owned(target);
            owned->answer(answer);
            answer = pagecommands::Reply();
            if (large)
                platform::release_free_memory();
        });
    }

private:
    std::atomic<ReplyTarget*> target_;
    const std::string held_;
};

} // namespace

pagecommands::Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message, std::string held)
{
    auto pending =
        std::make_shared<PendingReply>(std::make_unique<ReplyTarget>(reply, message), std::move(held));
    return [pending](pagecommands::Reply answer) { pending->answer(std::move(answer)); };
}

void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, const pagecommands::Reply& answer)
{
    answer_in(reply, message ? jsc_value_get_context(message) : nullptr, answer);
}

std::string unanswered_call_text()
{
    return "De opdracht is beëindigd zonder antwoord.";
}

} // namespace tavro::gui
