/*
 * Forwards each clipboard call to the owned X11 clipboard; only a failed write has its error
 * reworded.
 */
#include "clipboard/system_clipboard.hpp"

#include <utility>

namespace tavro::clipboard {

SystemClipboard::SystemClipboard(platform::X11Clipboard clipboard) : clipboard_(std::move(clipboard)) {}

std::optional<SecretString> SystemClipboard::get_text()
{
    return clipboard_.get_text();
}

Status SystemClipboard::set_text(std::string_view text)
{
    // The platform's reason is kept after the user-facing prefix; success returns an empty Status.
    if (auto placed = clipboard_.set_text(text); !placed)
        return fail("Kopiëren mislukt: " + placed.error());
    return {};
}

Status SystemClipboard::clear_clipboard()
{
    return clipboard_.clear();
}

} // namespace tavro::clipboard
