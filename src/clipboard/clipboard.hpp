#pragma once
// The text clipboard, and clearing a copied password later, but only while the
// clipboard still holds exactly that password: whatever the user copied since
// is left alone. Every path that clears goes through clear_if_unchanged.

#include "common/poisonable.hpp"
#include "common/result.hpp"
#include "common/secret.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tavro::clipboard {

class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;
    // The clipboard's text, or none when it holds no text or cannot be read.
    virtual std::optional<SecretString> get_text() = 0;
    // Error: "Kopiëren mislukt: {error}".
    [[nodiscard]] virtual Status set_text(std::string_view text) = 0;
    // Error: the clipboard layer's text alone.
    [[nodiscard]] virtual Status clear_clipboard() = 0;
};

// The desktop's clipboard (on Linux the X11 CLIPBOARD selection). Fails with a
// Dutch text when there is none to reach.
[[nodiscard]] Result<std::unique_ptr<ClipboardAccess>> new_system_clipboard();

// Clears the clipboard when it holds exactly `expected` (same bytes: no trimming,
// case counts); true only when it did so and the clearing succeeded.
[[nodiscard]] bool clear_if_unchanged(ClipboardAccess& clipboard, std::string_view expected);

inline constexpr std::string_view CLIPBOARD_LOCKED_MESSAGE = "Klembord vergrendeld";

// Which copy through the shared clipboard put its text there: each successful
// copy gets the next number.
using CopyNumber = std::uint64_t;

// What the shared clipboard's mutex guards.
struct GuardedClipboard {
    std::unique_ptr<ClipboardAccess> clipboard;
    CopyNumber newest_copy = 0; // none yet
};

// Holds the shared clipboard's mutex. Left by an exception (a fault in the middle
// of a clipboard operation), it sets the broken mark before it unlocks.
class ClipboardLock {
public:
    ClipboardLock(ClipboardLock&& other) noexcept = default;
    ClipboardLock& operator=(ClipboardLock&&) = delete;

    ClipboardAccess& clipboard() const;

    // Puts text on the clipboard as this process's newest copy. A clearing
    // that belongs to an earlier copy then leaves the clipboard alone, even
    // when the text is the same: the newer copy's clearing comes at its own
    // time. The error is set_text's.
    [[nodiscard]] Result<CopyNumber> copy(std::string_view text);
    // Whether no later copy of this process has replaced this one.
    bool is_newest(CopyNumber copy) const;

private:
    friend class SharedClipboard;
    explicit ClipboardLock(Poisonable<GuardedClipboard>::Guard guard);

    Poisonable<GuardedClipboard>::Guard guard_;
};

// The tray application's one clipboard, shared by reference between the copy
// command and the clearing threads; its mutex orders a copy against a clearing.
// A poisoned mutex is this clipboard's broken mark.
class SharedClipboard {
public:
    explicit SharedClipboard(std::unique_ptr<ClipboardAccess> clipboard);

    // Takes the mutex; CLIPBOARD_LOCKED_MESSAGE when a holder broke it.
    [[nodiscard]] Result<ClipboardLock> lock();

private:
    Poisonable<GuardedClipboard> guarded_;
};

// The body of a clearing thread: sleeps for `delay`, then clears the shared
// clipboard if `copy` is still this process's newest copy and the clipboard
// still holds `text` (another program may have copied since), unless the
// clipboard is broken. Reports nothing; the text is wiped when it ends.
void clear_clipboard_later(SecretString text, std::chrono::seconds delay,
                           std::shared_ptr<SharedClipboard> shared, CopyNumber copy) noexcept;

} // namespace tavro::clipboard
