#pragma once
// The way back to the page for one call: a kept WebKitScriptMessageReply,
// answered exactly once on the main thread. A reply dropped unanswered would
// resolve the page's promise to undefined, which reads as success there, so a
// call that ends without an answer is answered with an error instead.

#include "app/call.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace tavro::gui {

// A responder over the reply (a reference is taken). It may be called from
// any thread; the answer goes out from the main loop, and is harmless when the
// page or the view is gone by then.
app::Responder make_responder(WebKitScriptMessageReply* reply);

// Answers on the main thread at once; used for replies the shell gives itself.
void answer_now(WebKitScriptMessageReply* reply, const app::Reply& answer);

// The error for a call that ended without an answer.
std::string unanswered_call_text();

} // namespace tavro::gui
