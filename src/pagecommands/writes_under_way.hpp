#pragma once
// The page commands that write and are under way: dispatched and not yet
// ended, whether a worker runs them or they still wait for one. Quitting the
// application waits for them, so that what the user saved reaches the vault.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavro::pagecommands {

class WritesUnderWay {
public:
    // Counts one write for as long as it lives.
    class Mark {
    public:
        Mark(Mark&& other) noexcept;
        Mark& operator=(Mark&&) = delete;
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        ~Mark();

    private:
        friend class WritesUnderWay;
        explicit Mark(WritesUnderWay& writes) noexcept : writes_(&writes) {}
        WritesUnderWay* writes_;
    };

    WritesUnderWay() = default;
    WritesUnderWay(const WritesUnderWay&) = delete;
    WritesUnderWay& operator=(const WritesUnderWay&) = delete;

    [[nodiscard]] Mark begin();
    // Waits until no write is under way or the deadline has passed; true when
    // none is.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

private:
    void end() noexcept;

    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t count_ = 0; // guarded by mutex_
};

} // namespace tavro::pagecommands
