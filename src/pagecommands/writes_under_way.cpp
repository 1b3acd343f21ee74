/*
 * Counts write commands under way: begin raises the count under the mutex and returns a Mark,
 * whose destructor calls end to lower it and wake every waiter blocked in wait_until.
 */
#include "pagecommands/writes_under_way.hpp"

#include <utility>

namespace tavro::pagecommands {

// The moved-from Mark is left empty, so each begin is ended exactly once.
WritesUnderWay::Mark::Mark(Mark&& other) noexcept : writes_(std::exchange(other.writes_, nullptr)) {}

WritesUnderWay::Mark::~Mark()
{
    if (writes_ != nullptr)
        writes_->end();
}

WritesUnderWay::Mark WritesUnderWay::begin()
{
    std::lock_guard lock(mutex_);
    ++count_;
    return Mark(*this);
}

bool WritesUnderWay::wait_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return count_ == 0; });
}

void WritesUnderWay::end() noexcept
{
    {
        std::lock_guard lock(mutex_);
        --count_;
    }
    ended_.notify_all();
}

} // namespace tavro::pagecommands
