/*
 * Holds one page call and ensures it is answered at most once. answer empties responder_ before
 * invoking it, so a repeat call, even from inside the responder, finds nothing to call.
 */
#include "pagecommands/call.hpp"

#include "common/secret.hpp"

#include <utility>

namespace tavro::pagecommands {

Call::Call(std::string command, CallBody body, Responder responder)
    : command_(std::move(command)), body_(std::move(body)), responder_(std::move(responder))
{
}

void Call::answer(Reply reply)
{
    if (!responder_)
        return;
    Responder responder = std::exchange(responder_, nullptr);
    responder(std::move(reply));
}

void Call::wipe_body() noexcept
{
    // Wipes the whole capacity, not just the current size, so no leftover secret bytes survive.
    secure_wipe(body_.bytes.data(), body_.bytes.capacity());
    body_.bytes.clear();
}

std::string unknown_command_text(std::string_view command)
{
    return "Onbekende opdracht \"" + std::string(command) + "\".";
}

} // namespace tavro::pagecommands
