#pragma once
// The X11 CLIPBOARD selection. Owning a selection means answering other
// programs' requests for as long as it is held, so one service per process owns
// it, on a thread of its own with its own X connection; the handles below pass
// their work to that thread and wait for the answer. Error texts are the
// clipboard layer's own (English); the core wraps them in its messages.

#include "common/result.hpp"
#include "common/secret.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tavro::platform {

class ClipboardService;

class X11Clipboard {
public:
    // A handle on the process's clipboard service, starting it with the first
    // handle; the service and its connection end when the last handle is dropped.
    // Fails with a Dutch text when there is no X server to talk to.
    [[nodiscard]] static Result<X11Clipboard> connect();

    X11Clipboard(X11Clipboard&&) noexcept;
    X11Clipboard& operator=(X11Clipboard&&) noexcept;
    ~X11Clipboard();

    // The selection's text as UTF-8 up to its first NUL; none when nobody owns it,
    // the owner gives no UTF-8 text or does not answer in time.
    std::optional<SecretString> get_text();
    // Takes the selection with this text.
    [[nodiscard]] Status set_text(std::string_view text);
    // Gives the selection up when we own it, else takes it with the empty text.
    [[nodiscard]] Status clear();

private:
    explicit X11Clipboard(std::shared_ptr<ClipboardService> service);
    std::shared_ptr<ClipboardService> service_;
};

} // namespace tavro::platform
