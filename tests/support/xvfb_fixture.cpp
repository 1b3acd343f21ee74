#include "support/xvfb_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tavro::test {

namespace {

constexpr int XVFB_START_TIMEOUT_MS = 20000;
constexpr auto XVFB_STOP_TIMEOUT = std::chrono::seconds(5);

[[noreturn]] void exec_xvfb(int display_fd, LastClientLeaves last)
{
    setpgid(0, 0);
    fcntl(display_fd, F_SETFD, 0); // the one descriptor Xvfb must inherit
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd_text = std::to_string(display_fd);
    // -noreset: the server keeps running unchanged when its last client leaves;
    // without it the server resets then, as X servers do by default.
    // (A fixed list: the child of a process with threads must not allocate.)
    const char* no_reset = last == LastClientLeaves::keep_running ? "-noreset" : nullptr;
    const char* argv[] = {"Xvfb",    "-displayfd", fd_text.c_str(), "-nolisten", "tcp",
                          "-screen", "0",          "320x240x24",    no_reset,    nullptr};
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
}

// Xvfb writes the display number and a line feed once it accepts connections.
std::string read_display_number(int fd)
{
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(XVFB_START_TIMEOUT_MS);
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buf[32];
        ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0)
            return {};
        text.append(buf, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

XvfbServer::XvfbServer(LastClientLeaves last)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
        exec_xvfb(fds[1], last);
    close(fds[1]);
    std::string number = read_display_number(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        stop();
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
    if (const char* previous = std::getenv("DISPLAY"))
        previous_display_ = previous;
    setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
    stop();
    if (previous_display_)
        setenv("DISPLAY", previous_display_->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

void XvfbServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + XVFB_STOP_TIMEOUT;
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

} // namespace tavro::test
