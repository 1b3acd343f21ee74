/*
 * Declares the ClipboardAccess implementation that owns one X11 clipboard and hands every call to
 * it.
 */
#pragma once
#include "clipboard/clipboard.hpp"
#include "platform/x11_clipboard.hpp"

namespace tavro::clipboard {

// ClipboardAccess over the process's X11 clipboard service.
class SystemClipboard final : public ClipboardAccess {
public:
    explicit SystemClipboard(platform::X11Clipboard clipboard);

    std::optional<SecretString> get_text() override;
    [[nodiscard]] Status set_text(std::string_view text) override;
    [[nodiscard]] Status clear_clipboard() override;

private:
    // Taken by value and moved in, so this object owns it.
    platform::X11Clipboard clipboard_;
};

} // namespace tavro::clipboard
