#pragma once
// The asynchronous task runtime of the page commands: a fixed pool of worker
// threads that run blocking tasks (file, agent and network work) off the
// shell's main thread.
//
// The pool lives until the process ends and is never torn down: its workers
// are detached, nothing waits for a task at quit, and a process that ends
// while tasks run does not join, destroy or otherwise touch them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tavro::pagecommands {

// Workers for a machine with `cores` cores (0: unknown): the cores, at least 2
// so that a slow fetch never holds up a copy, at most 8.
std::size_t worker_count_for(unsigned cores) noexcept;

// Keeps libcrypto's exit clean-up from running under a worker still inside
// it. Must come before the process's first use of libcrypto; the dispatcher
// calls it before every command. Only the first call does anything.
void keep_libcrypto_through_exit() noexcept;

class TaskRuntime {
public:
    using Task = std::move_only_function<void()>;

    // The process's one runtime, its workers started on the first call.
    static TaskRuntime& instance();

    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues a task for the next free worker. A task that ends by an exception
    // ends alone: the worker drops it (with whatever it owned) and goes on.
    void spawn(Task task);

private:
    explicit TaskRuntime(std::size_t workers);
    ~TaskRuntime() = delete; // see the note at the top
    [[noreturn]] void work();
    Task next();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_; // guarded by mutex_
};

} // namespace tavro::pagecommands
