#pragma once
// The page's host object, window.__TAVRO__, defined by a user script that runs
// at document start in the top frame of our own origin only:
//
//   __TAVRO__.invoke(cmd, args) -> Promise: resolves with the command's result
//       (parsed JSON), rejects with its error text as a plain string. args:
//       absent means {}; an ArrayBuffer or typed array goes as raw bytes;
//       anything else as its JSON text.
//   __TAVRO__.listen(event, handler) -> Promise of a function that stops
//       listening; handler(payload) runs for every event of that name.
//   __TAVRO__.window(op) -> Promise: a shell operation on the page's own
//       window ("show", "hide", "set_focus"; others are refused).
//
// Every call travels as one JSON text through the script message handler
// named SCRIPT_HANDLER_NAME, which checks it in full (page_message.hpp).

#include <string>
#include <string_view>

namespace tavro::gui {

inline constexpr std::string_view SCRIPT_HANDLER_NAME = "tavro";
// The user script applies to these pages only.
inline constexpr std::string_view HOST_SCRIPT_MATCH = "tavro://localhost/*";

std::string host_object_script();

// A script that hands one event to the page's listeners; name is one of the
// program's event names, payload a JSON text.
std::string event_dispatch_script(std::string_view name, std::string_view payload_json);

} // namespace tavro::gui
