/*
 * Receives the page's script messages that expect a reply and checks each before acting. The view
 * must show our own origin, the value must be a string not surely over the size limit, and its
 * text must parse as a page message. An invoke goes to the command target with a responder that
 * answers later; a shell operation or any other message must pass the permission table first.
 * Every failed check answers at once with an error text.
 */
#include "gui/view/script_bridge.hpp"

#include "common/secret.hpp"
#include "gui/glib/gobject_ptr.hpp"
#include "gui/view/host_script.hpp"
#include "gui/view/origin.hpp"
#include "gui/view/page_message.hpp"
#include "gui/view/reply_channel.hpp"

#include <glib.h>

#include <cstring>
#include <optional>
#include <variant>

namespace tavro::gui {

namespace {

std::string not_our_page_text()
{
    return "Bericht komt niet van de eigen pagina.";
}

// The length of a text value in UTF-16 code units, read by the engine
// without converting the text: a message far over the limit is refused
// before any copy of it is made here.
double text_units(JSCValue* value)
{
    JSCContext* context = jsc_value_get_context(value);
    // The function runs in the message's own context, so the engine reads the length without
    // handing the text over.
    auto length_of = glib::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "(s) => s.length", -1));
    // On any failure the count is 0 and the pending exception is cleared; a count of 0 passes the
    // size check.
    if (!length_of || !jsc_value_is_function(length_of.get())) {
        jsc_context_clear_exception(context);
        return 0;
    }
    auto length = glib::GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    double units = length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
    // Cleared whatever the outcome, so no exception from the call is left pending in the context.
    jsc_context_clear_exception(context);
    return units;
}

// Every UTF-16 code unit becomes at least one byte of UTF-8.
bool surely_too_large(JSCValue* value)
{
    // Units over the limit mean bytes over it; a count at or under the limit may still mean too
    // many bytes, which this check does not catch.
    return text_units(value) > static_cast<double>(MAX_MESSAGE_BYTES);
}

// The text of a text message, as UTF-8. An unlock or create message carries
// a passphrase: no copy of it is left unwiped.
std::optional<SecretString> message_text(JSCValue* value)
{
    g_autofree char* text = jsc_value_to_string(value);
    if (text == nullptr)
        return std::nullopt;
    std::size_t size = std::strlen(text);
    // The copy is made before the wipe, and the wipe runs before g_autofree frees the buffer at
    // scope end.
    SecretString copy(std::string_view(text, size));
    secure_wipe(text, size);
    return copy;
}

} // namespace

std::unique_ptr<ScriptBridge> ScriptBridge::attach(WebKitWebView* view, BridgeTargets targets)
{
    return std::unique_ptr<ScriptBridge>(new ScriptBridge(view, std::move(targets)));
}

ScriptBridge::ScriptBridge(WebKitWebView* view, BridgeTargets targets)
    : view_(view), manager_(glib::GObjectPtr<WebKitUserContentManager>::retain(
                       webkit_web_view_get_user_content_manager(view))),
      targets_(std::move(targets))
{
    std::string name(SCRIPT_HANDLER_NAME);
    // Connected before registering, so no message can arrive unhandled.
    message_signal_ =
        glib::SignalConnection(manager_.get(), ("script-message-with-reply-received::" + name).c_str(),
                               G_CALLBACK(on_message), this);
    // A null world name registers the handler in the default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_.get(), name.c_str(),
                                                                           nullptr);
}

ScriptBridge::~ScriptBridge()
{
    // Unregistered first, so WebKit routes no further message here before the signal is
    // disconnected.
    webkit_user_content_manager_unregister_script_message_handler(manager_.get(),
                                                                  std::string(SCRIPT_HANDLER_NAME).c_str());
    message_signal_.disconnect();
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self)
{
    static_cast<ScriptBridge*>(self)->handle(value, reply);
    return TRUE; // answered, now or later: never the automatic undefined
}

bool ScriptBridge::from_own_page() const
{
    // The view is held weakly; once it is gone, every message is refused.
    auto view = view_.lock();
    // A view without a URI is checked as an empty text.
    return view &&
           is_own_origin(webkit_web_view_get_uri(view.get()) ? webkit_web_view_get_uri(view.get()) : "");
}

void ScriptBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply)
{
    if (!from_own_page())
        return answer_now(reply, value, fail(not_our_page_text()));
    if (value == nullptr || !jsc_value_is_string(value))
        return answer_now(reply, value, fail(not_a_text_message_text()));
    if (surely_too_large(value))
        return answer_now(reply, value, fail(message_too_large_text()));
    auto text = message_text(value);
    if (!text)
        return answer_now(reply, value, fail(not_a_text_message_text()));
    auto message = parse_page_message(text->view());
    if (!message)
        return answer_now(reply, value, fail(message.error()));
    CallSource source{targets_.window_label, true};
    if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
        // The responder answers later, possibly from another thread, so nothing is answered here.
        targets_.invoke(pagecommands::Call(std::move(invoke->command), std::move(invoke->body),
                                           make_responder(reply, value, std::move(invoke->held))));
        return;
    }
    if (auto* shell = std::get_if<ShellMessage>(&*message)) {
        if (!targets_.permissions->allows(shell->operation, source))
            return answer_now(reply, value, fail(refused_operation_text(shell->operation)));
        targets_.window_operation(shell->operation);
        // The JSON text null is the success answer for an operation that returns nothing.
        return answer_now(reply, value, std::string("null"));
    }
    // Any message that is neither an invoke nor a shell operation needs the OP_LISTEN permission.
    if (!targets_.permissions->allows(OP_LISTEN, source))
        return answer_now(reply, value, fail(refused_operation_text(OP_LISTEN)));
    answer_now(reply, value, std::string("null"));
}

} // namespace tavro::gui
