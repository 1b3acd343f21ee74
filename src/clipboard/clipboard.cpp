#include "clipboard/clipboard.hpp"

#include "clipboard/system_clipboard.hpp"

#include <exception>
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
    if (!current || !current->equals(expected))
        return false;
    return clipboard.clear_clipboard().has_value();
}

ClipboardLock::ClipboardLock(SharedClipboard& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions())
{
}

ClipboardLock::~ClipboardLock()
{
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->broken_ = true;
}

ClipboardAccess& ClipboardLock::clipboard() const
{
    return *owner_->clipboard_;
}

Result<CopyNumber> ClipboardLock::copy(std::string_view text)
{
    // A copy that failed left the earlier text, and with it the earlier
    // copy's clearing, in place.
    if (auto set = clipboard().set_text(text); !set)
        return fail(std::move(set.error()));
    return ++owner_->newest_copy_;
}

bool ClipboardLock::is_newest(CopyNumber copy) const
{
    return copy == owner_->newest_copy_;
}

SharedClipboard::SharedClipboard(std::unique_ptr<ClipboardAccess> clipboard)
    : clipboard_(std::move(clipboard))
{
}

Result<ClipboardLock> SharedClipboard::lock()
{
    std::unique_lock lock(mutex_);
    if (broken_)
        return fail(std::string(CLIPBOARD_LOCKED_MESSAGE));
    return ClipboardLock(*this, std::move(lock));
}

void clear_clipboard_later(SecretString text, std::chrono::seconds delay,
                           std::shared_ptr<SharedClipboard> shared, CopyNumber copy) noexcept
{
    try {
        std::this_thread::sleep_for(delay);
        if (auto lock = shared->lock(); lock && lock->is_newest(copy))
            (void)clear_if_unchanged(lock->clipboard(), text.view());
    } catch (...) {
        // A fault while clearing has already set the broken mark; the thread
        // has nobody to tell.
    }
}

} // namespace tavro::clipboard
