#pragma once
// A value behind a mutex that remembers a fault. A holder that leaves its
// critical section by an exception may have left the value half changed, so
// from then on nobody may use it: the mutex is poisoned for good.
//
// Two ways in. with() runs a function under the lock and treats a poisoned
// lock as a fault of its own (PoisonedLock), for state whose critical
// sections only read, copy, move or clear data, where poison means a bug.
// lock() hands out the lock for a caller to hold, and reports poison as no
// lock at all, for a caller that has a text of its own to show for it.

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tavro {

struct PoisonedLock : std::exception {
    const char* what() const noexcept override { return "poisoned lock"; }
};

template <class T>
class Poisonable {
public:
    // Holds the mutex. Destroyed while an exception unwinds through its
    // holder, it poisons the mutex before it unlocks.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard()
        {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
                owner_->poisoned_ = true;
        }

        T& operator*() const noexcept { return owner_->value_; }
        T* operator->() const noexcept { return &owner_->value_; }

    private:
        friend class Poisonable;
        Guard(Poisonable& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions())
        {
        }

        Poisonable* owner_;
        std::unique_lock<std::mutex> lock_;
        // Counted at locking, so that a guard taken inside a destructor that
        // runs during unwinding poisons only on a fault of its own.
        int exceptions_at_lock_;
    };

    template <class... Args>
    explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...)
    {
    }
    Poisonable(const Poisonable&) = delete;
    Poisonable& operator=(const Poisonable&) = delete;

    // Waits for the mutex; none when it is poisoned (it is given back at once).
    [[nodiscard]] std::optional<Guard> lock()
    {
        std::unique_lock lock(mutex_);
        if (poisoned_)
            return std::nullopt;
        return Guard(*this, std::move(lock));
    }

    // Runs f on the value with the mutex held and returns what f returns.
    // Throws PoisonedLock when an earlier holder faulted; a fault of f poisons
    // the mutex and is passed on.
    template <class F>
    decltype(auto) with(F&& f)
    {
        auto guard = lock();
        if (!guard)
            throw PoisonedLock();
        return std::invoke(std::forward<F>(f), **guard);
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

} // namespace tavro
