#pragma once
// A value behind a mutex that remembers a fault. A holder that leaves its
// critical section by an exception may have left the value half changed, so
// from then on nobody may use it: every later lock fails with PoisonedLock,
// which ends the operation that met it with no reply of its own (the shell's
// fallback answers the page). The critical sections of the application state
// only read, copy, move or clear data, so in correct operation nothing is
// ever poisoned.

#include <exception>
#include <functional>
#include <mutex>
#include <utility>

namespace tavro::pagecommands {

struct PoisonedLock : std::exception {
    const char* what() const noexcept override { return "poisoned lock"; }
};

template <class T>
class Poisonable {
public:
    template <class... Args>
    explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }
    Poisonable(const Poisonable&) = delete;
    Poisonable& operator=(const Poisonable&) = delete;

    // Runs f on the value with the mutex held and returns what f returns.
    // Throws PoisonedLock when an earlier holder faulted; a fault of f poisons
    // the lock and is passed on.
    template <class F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard lock(mutex_);
        if (poisoned_)
            throw PoisonedLock();
        try {
            return std::invoke(std::forward<F>(f), value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    // For the last clean-up at exit, which must reach the value even then.
    template <class F>
    void with_even_if_poisoned(F&& f) noexcept
    {
        std::lock_guard lock(mutex_);
        std::invoke(std::forward<F>(f), value_);
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false; // guarded by mutex_
    T value_;               // guarded by mutex_
};

} // namespace tavro::pagecommands
