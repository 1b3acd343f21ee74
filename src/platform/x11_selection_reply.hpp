#pragma once
// How the clipboard service answers another program's request for the text it
// owns (ICCCM 2.2 and 2.6): the requested form is written into the requestor's
// property and named in the notify, or the notify carries None when refused.

#include "platform/x11_connection.hpp"

#include <string_view>

namespace tavro::platform {

// `text` is the owned text, or nullptr when nothing is owned; `owned_since` the
// server time at which the selection was taken.
void answer_selection_request(X11Connection& x, const XSelectionRequestEvent& request,
                              const std::string_view* text, Time owned_since);

} // namespace tavro::platform
