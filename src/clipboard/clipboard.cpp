/*
 * Connects to the X11 clipboard, clears only after comparing its text, and orders the tray's
 * copies against their clearings through a poisonable mutex. Each successful copy raises
 * newest_copy under the lock. A clearing thread sleeps, then locks, and clears only if its copy
 * number is still the newest and the text unchanged; a broken lock makes it do nothing.
 */
#include "clipboard/clipboard.hpp"

#include "clipboard/system_clipboard.hpp"

#include <thread>
#include <utility>

namespace tavro::clipboard {

Result<std::unique_ptr<ClipboardAccess>> new_system_clipboard()
{
    auto clipboard = platform::X11Clipboard::connect();
    if (!clipboard)
        return fail(clipboard.error());
    return std::make_unique<SystemClipboard>(std::move(*clipboard));
}

bool clear_if_unchanged(ClipboardAccess& clipboard, std::string_view expected)
{
    auto current = clipboard.get_text();
    // A failed read counts as changed, so a clipboard that cannot be read is never cleared.
    if (!current || !current->equals(expected))
        return false;
    return clipboard.clear_clipboard().has_value();
}

ClipboardLock::ClipboardLock(Poisonable<GuardedClipboard>::Guard guard) : guard_(std::move(guard)) {}

ClipboardAccess& ClipboardLock::clipboard() const
{
    return *guard_->clipboard;
}

Result<CopyNumber> ClipboardLock::copy(std::string_view text)
{
    // A copy that failed left the earlier text, and with it the earlier
    // copy's clearing, in place.
    if (auto set = clipboard().set_text(text); !set)
        return fail(std::move(set.error()));
    // Pre-increment: the first copy gets 1, leaving 0 for none; a failed set_text returned above
    // without raising it.
    return ++guard_->newest_copy;
}

bool ClipboardLock::is_newest(CopyNumber copy) const
{
    return copy == guard_->newest_copy;
}

SharedClipboard::SharedClipboard(std::unique_ptr<ClipboardAccess> clipboard)
    : guarded_(GuardedClipboard{.clipboard = std::move(clipboard)})
{
}

Result<ClipboardLock> SharedClipboard::lock()
{
    auto guard = guarded_.lock();
    if (!guard)
        return fail(std::string(CLIPBOARD_LOCKED_MESSAGE));
    return ClipboardLock(std::move(*guard));
}

void clear_clipboard_later(SecretString text, std::chrono::seconds delay,
                           std::shared_ptr<SharedClipboard> shared, CopyNumber copy) noexcept
{
    try {
        // Sleeps without the lock, so copies made during the delay are not held up.
        std::this_thread::sleep_for(delay);
        // If copy 3 and then copy 4 put the same text, the clearing for 3 finds 4 newest and
        // leaves it.
        if (auto lock = shared->lock(); lock && lock->is_newest(copy))
            (void)clear_if_unchanged(lock->clipboard(), text.view());
    } catch (...) {
        // A fault while clearing has already set the broken mark; the thread
        // has nobody to tell.
    }
}

} // namespace tavro::clipboard
