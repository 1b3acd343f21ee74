#pragma once
// The one shape of message the page's host object sends, and its check. The
// message handler is reachable from any script of the page, not only through
// the host object, so nothing is trusted before this check has passed.
//
//   {"invoke": "<command>", "json": "<argument JSON text>"[, "held": "<digest>"]}
//   {"invoke": "<command>", "raw": [<byte>, ...][, "held": "<digest>"]}
//   {"shell": "<operation>"}
//   {"listen": "<event>"}
//
// "held" names the reply of the same command that the page keeps (kept_reply.hpp).

#include "common/result.hpp"
#include "pagecommands/call.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace tavro::gui {

inline constexpr std::size_t MAX_MESSAGE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_NAME_BYTES = 256;

struct InvokeMessage {
    std::string command;
    pagecommands::CallBody body;
    std::string held; // a digest, or empty
};

struct ShellMessage {
    std::string operation;
};

struct ListenMessage {
    std::string event;
};

using PageMessage = std::variant<InvokeMessage, ShellMessage, ListenMessage>;

[[nodiscard]] Result<PageMessage> parse_page_message(std::string_view text);

// The reply to a message that is not a text at all (the handler's other callers).
std::string not_a_text_message_text();

// The reply to a message longer than MAX_MESSAGE_BYTES.
std::string message_too_large_text();

} // namespace tavro::gui
