#include "pagecommands/task_runtime.hpp"

#include "platform/stack.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tavro::pagecommands {

namespace {

constexpr std::size_t MIN_WORKERS = 2;
constexpr std::size_t MAX_WORKERS = 8;

void run_alone(TaskRuntime::Task& task) noexcept
{
    try {
        task();
    } catch (...) {
        // A fault ends only this task. The dispatcher sends its call nothing;
        // the shell's fallback answers a call dropped that way.
    }
    task = nullptr;
}

} // namespace

// libcrypto's clean-up at exit would free the locks and tables under a worker
// that is still signing a nonce or hashing when the process ends; it is
// switched off. That holds only when this comes before the process's first
// use of libcrypto, and the first command is that use at the earliest. Not at
// start-up: the tray application would load libcrypto before anyone asked for it.
void keep_libcrypto_through_exit() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

std::size_t worker_count_for(unsigned cores) noexcept
{
    return std::clamp<std::size_t>(cores, MIN_WORKERS, MAX_WORKERS);
}

TaskRuntime& TaskRuntime::instance()
{
    // Deliberately never deleted: no static destructor may meet running workers.
    static TaskRuntime* const runtime =
        new TaskRuntime(worker_count_for(std::thread::hardware_concurrency()));
    return *runtime;
}

TaskRuntime::TaskRuntime(std::size_t workers)
{
    std::size_t started = 0;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            std::thread(&TaskRuntime::work, this).detach();
            ++started;
        } catch (const std::system_error&) {
            // Fewer workers still run every task; none at all cannot.
            if (i + 1 == workers && started == 0)
                throw;
        }
    }
}

void TaskRuntime::spawn(Task task)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

TaskRuntime::Task TaskRuntime::next()
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
    Task task = std::move(queue_.front());
    queue_.pop_front();
    return task;
}

void TaskRuntime::work()
{
    for (;;) {
        Task task = next();
        run_alone(task);
        // A task holds a passphrase, a key or a password on its way; what its
        // frames left goes before the worker waits, maybe for hours.
        platform::wipe_dead_stack();
    }
}

} // namespace tavro::pagecommands
