// The start-up steps of the process, each run in a child of its own so that
// the test process keeps its descriptors and stays dumpable.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tavro {
namespace {

// Runs check in a forked child; its exit code (0 when every condition held).
int in_child(const std::function<int()>& check)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(check());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool is_null_device(int fd)
{
    char target[64] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    return readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "/dev/null";
}

TEST(StdStreams, ClosedOnesBecomeTheNullDeviceAndLaterOpensGetOtherNumbers)
{
    struct Case {
        std::vector<int> closed;
    };
    for (const auto& c : std::vector<Case>{{{0}}, {{1}}, {{2}}, {{0, 1, 2}}, {{1, 2}}, {}}) {
        int code = in_child([&] {
            for (int fd : c.closed)
                close(fd);
            if (!platform::open_missing_std_streams())
                return 1;
            for (int fd : c.closed)
                if (!is_null_device(fd))
                    return 2;
            int next = open("/proc/self/stat", O_RDONLY);
            return next > 2 ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "closed " << c.closed.size() << " streams";
    }
}

TEST(StdStreams, OpenOnesAreLeftAsTheyAre)
{
    int code = in_child([] {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0 || dup2(pipe_fds[1], 1) < 0)
            return 1;
        if (!platform::open_missing_std_streams())
            return 2;
        return write(1, "x", 1) == 1 && !is_null_device(1) ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST(CoreDumps, TheProcessBecomesNonDumpableWithACoreLimitOfZero)
{
    int code = in_child([] {
        const rlimit high{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &high); // may be refused; the limit must be 0 afterwards either way
        if (!platform::disable_core_dumps())
            return 1;
        rlimit after{};
        getrlimit(RLIMIT_CORE, &after);
        if (after.rlim_cur != 0 || after.rlim_max != 0)
            return 2;
        return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace tavro
