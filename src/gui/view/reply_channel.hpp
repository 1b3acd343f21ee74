#pragma once
// The way back to the page for one call: a kept WebKitScriptMessageReply,
// answered exactly once on the main thread. A reply dropped unanswered would
// resolve the page's promise to undefined, which reads as success there, so a
// call that ends without an answer is answered with an error instead.
//
// A reply value is a JavaScript value, and JavaScriptCore values belong to the
// virtual machine (the heap) of the context that made them: only contexts of
// that one machine may touch them. WebKit reads the reply value with its own
// context, the one in which it made the page's message value. So the answer
// is built in the message's context, kept until the answer has gone out; a
// value from any other context (a context of our own, made with
// jsc_context_new, has a machine of its own) would be walked by the wrong
// machine and corrupt both heaps. WebKit drops its context after some idle
// seconds and makes a new one for later messages; an answer that comes after
// that is still made in the kept (older) context, and is then a single
// flat string, which the serializer only reads.

#include "pagecommands/call.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace tavro::gui {

// A responder over the reply to `message` (references to the reply and to the
// message's context are taken). It may be called from any thread; the answer
// goes out from the main loop, and is harmless when the page or the view is
// gone by then. held is the digest of the reply the page keeps for this
// command, or empty (kept_reply.hpp); a large answer is made ready to send on
// the calling thread, a worker's for the commands that make them.
pagecommands::Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message, std::string held);

// Answers on the main thread at once; used for replies the shell gives itself.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, const pagecommands::Reply& answer);

// The error for a call that ended without an answer.
std::string unanswered_call_text();

} // namespace tavro::gui
