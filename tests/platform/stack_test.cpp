// wipe_dead_stack on the main thread and on a started thread: what returned
// frames left below the caller is gone, near (just below the caller, where
// the wipe's own calls run) and deep (the pages in memory, found by asking
// the kernel); the caller's own frame is kept. The memory is read as a
// debugger would, through /proc.

#include "platform/stack.hpp"
#include "support/memory_scan.hpp"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

namespace tavro {
namespace {

constexpr auto SECRET = test::masked_secret("stapel-geheim-58213-wachtwoord");
constexpr auto OWN_FRAME_SECRET = test::masked_secret("eigen-frame-77120-wachtwoord");

// Just below the caller (within the few pages the wipe's own calls use), and
// far below it.
constexpr std::size_t NEAR_DEPTH = 2048;
constexpr std::size_t DEEP_DEPTH = 256 * 1024;

// One byte through an eventfd: a system call with a frame of a few bytes, so
// that signalling does not reach the secret it reports on.
void post(int fd)
{
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}

void take(int fd)
{
    std::uint64_t value = 0;
    ASSERT_EQ(::read(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
}

struct Case {
    const char* name;
    std::size_t depth;
    bool wipe;
    std::size_t left; // copies found afterwards
};

class StackOfAStartedThread : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        // The first call of a library function saves the vector registers on
        // the stack; it happens here, not beside the secret.
        int fd = ::eventfd(0, EFD_CLOEXEC);
        post(fd);
        take(fd);
        ::close(fd);
    }
};

TEST_P(StackOfAStartedThread, KeepsWhatIsLeftOnlyWithoutTheWipe)
{
    const Case& c = GetParam();
    const int left_behind = ::eventfd(0, EFD_CLOEXEC);
    const int release = ::eventfd(0, EFD_CLOEXEC);
    // The thread stays, its stack mapped, while this one reads it.
    std::thread thread([&] {
        test::leave_on_stack(SECRET, c.depth);
        if (c.wipe)
            platform::wipe_dead_stack();
        post(left_behind);
        take(release);
    });
    take(left_behind);
    EXPECT_EQ(test::count_in_own_memory(SECRET), c.left);
    post(release);
    thread.join();
    ::close(left_behind);
    ::close(release);
}

INSTANTIATE_TEST_SUITE_P(Cases, StackOfAStartedThread,
                         ::testing::Values(Case{"near_left", NEAR_DEPTH, false, 1},
                                           Case{"near_wiped", NEAR_DEPTH, true, 0},
                                           Case{"deep_left", DEEP_DEPTH, false, 1},
                                           Case{"deep_wiped", DEEP_DEPTH, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the main thread (the command line's), whose stack grows on demand. The
// reading itself runs just below this frame, so the secret lies deep. It is
// left there twice: under AddressSanitizer the write made while the stack
// grows that far does not stay.
TEST(StackOfTheMainThread, DeepCopiesGoAndTheCallersFrameStays)
{
    volatile std::uint8_t own[OWN_FRAME_SECRET.size()];
    for (std::size_t i = 0; i < OWN_FRAME_SECRET.size(); ++i)
        own[i] = static_cast<std::uint8_t>(OWN_FRAME_SECRET[i] ^ test::SECRET_MASK);

    test::leave_on_stack(SECRET, DEEP_DEPTH);
    test::leave_on_stack(SECRET, DEEP_DEPTH);
    EXPECT_EQ(test::count_in_own_memory(SECRET), 1u);
    test::leave_on_stack(SECRET, DEEP_DEPTH);
    platform::wipe_dead_stack();
    EXPECT_EQ(test::count_in_own_memory(SECRET), 0u);
    EXPECT_EQ(test::count_in_own_memory(OWN_FRAME_SECRET), 1u);

    for (auto& b : own)
        b = 0;
}

} // namespace
} // namespace tavro
