// Work handed to the main loop runs on the main thread only: GTK and WebKit
// (the page's replies among them) must never be touched from a worker, also
// not while no loop runs (before start-up, or after the loop has ended while
// an asynchronous command was still finishing).

#include "gui/glib/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tavro::gui::glib {
namespace {

// Runs whatever the default context has pending, on this (the main) thread.
void drain_default_context()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct Ran {
    std::atomic<bool> done{false};
    std::optional<std::thread::id> on;
};

std::function<void()> recording_task(Ran& ran)
{
    return [&ran] {
        ran.on = std::this_thread::get_id();
        ran.done = true;
    };
}

TEST(RunOnMain, FromAWorkerWhileNoLoopRunsItWaitsForTheMainThread)
{
    ASSERT_FALSE(g_main_context_is_owner(g_main_context_default()));
    Ran ran;
    std::thread worker([&ran] { run_on_main(recording_task(ran)); });
    worker.join();
    EXPECT_FALSE(ran.done) << "ran on the worker that queued it";
    drain_default_context();
    ASSERT_TRUE(ran.done);
    EXPECT_EQ(*ran.on, std::this_thread::get_id());
}

struct LoopRun {
    GMainLoop* loop;
    Ran ran;
    std::thread worker;
};

// Started from inside the loop, so the loop surely runs when the worker queues.
void start_worker(gpointer data)
{
    auto* run = static_cast<LoopRun*>(data);
    run->worker = std::thread([run] {
        run_on_main([run] {
            recording_task(run->ran)();
            g_main_loop_quit(run->loop);
        });
    });
}

TEST(RunOnMain, FromAWorkerWhileTheLoopRunsItRunsOnTheLoopsThread)
{
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    LoopRun run{loop, {}, {}};
    g_idle_add_once(start_worker, &run);
    g_main_loop_run(run.loop);
    run.worker.join();
    ASSERT_TRUE(run.ran.done);
    EXPECT_EQ(*run.ran.on, std::this_thread::get_id());
}

TEST(RunOnMain, OnTheThreadThatOwnsTheContextItRunsAtOnce)
{
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    Ran ran;
    run_on_main(recording_task(ran));
    g_main_context_release(g_main_context_default());
    ASSERT_TRUE(ran.done) << "queued instead of run at once";
    EXPECT_EQ(*ran.on, std::this_thread::get_id());
}

} // namespace
} // namespace tavro::gui::glib
