// What a worker of the task runtime keeps of a secret once the task that
// held it is done: nothing, however deep the task's frames went. The page
// commands hold passphrases, keys and passwords on these threads, and a
// worker may then wait for hours.

#include "pagecommands/task_runtime.hpp"
#include "support/memory_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <memory>
#include <thread>

namespace tavro {
namespace {

using pagecommands::TaskRuntime;

// Just below the task's frame, and deep down (as far as a key file's
// decryption or a TLS exchange reach).
constexpr std::size_t NEAR_DEPTH = 512;
constexpr std::size_t DEEP_DEPTH = 96 * 1024;
constexpr auto NEAR_SECRET = test::masked_secret("bijna-boven-4471-wachtwoord");
constexpr auto DEEP_SECRET = test::masked_secret("diep-in-de-stapel-9038-wachtwoord");

// Holds every worker at once: when all have arrived, each has finished the
// task it ran before, the runtime's own work after it included.
class AllWorkersHeld {
public:
    AllWorkersHeld()
    {
        const std::size_t workers = pagecommands::worker_count_for(std::thread::hardware_concurrency());
        auto latches = latches_ = std::make_shared<Latches>(static_cast<std::ptrdiff_t>(workers));
        for (std::size_t i = 0; i < workers; ++i)
            TaskRuntime::instance().spawn([latches] {
                latches->arrived.count_down();
                latches->released.wait();
            });
        latches->arrived.wait();
    }
    ~AllWorkersHeld() { latches_->released.count_down(); }

private:
    // Shared with the tasks, which may still be leaving the wait when this ends.
    struct Latches {
        explicit Latches(std::ptrdiff_t workers) : arrived(workers) {}
        std::latch arrived;
        std::latch released{1};
    };
    std::shared_ptr<Latches> latches_;
};

TEST(WorkerStack, NothingOfATasksSecretsOutlivesTheTask)
{
    TaskRuntime::instance().spawn([] {
        test::leave_on_stack(NEAR_SECRET, NEAR_DEPTH);
        test::leave_on_stack(DEEP_SECRET, DEEP_DEPTH);
    });
    AllWorkersHeld held;
    EXPECT_EQ(test::count_in_own_memory(NEAR_SECRET), 0u);
    EXPECT_EQ(test::count_in_own_memory(DEEP_SECRET), 0u);
}

} // namespace
} // namespace tavro
