#include "platform/tty.hpp"

#include "platform/fdio.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace tavro::platform {

namespace {

constexpr const char* TERMINAL_DEVICE = "/dev/tty";
constexpr std::size_t READ_CHUNK = 256;

// Signals that would leave the terminal without echo if they ended or
// stopped the process in the middle of the prompt.
constexpr std::array<int, 7> GUARDED_SIGNALS = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU};

// What the signal handler needs; set before the handlers go in, cleared
// after they are out. One prompt at a time (prompt_mutex).
struct PromptState {
    int fd = -1;
    termios original{};
    termios silent{};
    std::array<struct sigaction, GUARDED_SIGNALS.size()> previous{};
    std::array<bool, GUARDED_SIGNALS.size()> installed{};
};

PromptState g_prompt;
std::mutex prompt_mutex;

std::size_t signal_index(int sig)
{
    for (std::size_t i = 0; i < GUARDED_SIGNALS.size(); ++i)
        if (GUARDED_SIGNALS[i] == sig)
            return i;
    return 0;
}

void on_prompt_signal(int sig);

void install_handler(std::size_t i)
{
    struct sigaction action {};
    action.sa_handler = on_prompt_signal;
    // Restarted calls let the read (or a tcsetattr that stopped a background
    // process) go on after a stop and continue.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(GUARDED_SIGNALS[i], &action, nullptr);
}

// Async-signal-safe only: tcsetattr, sigaction, sigprocmask and raise.
void on_prompt_signal(int sig)
{
    const int saved_errno = errno;
    const std::size_t i = signal_index(sig);
    tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.original);
    sigaction(sig, &g_prompt.previous[i], nullptr);
    raise(sig);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    // Take the previous action now: ends the process, or stops it until it
    // is continued, after which the prompt goes on without echo again.
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    install_handler(i);
    tcsetattr(g_prompt.fd, TCSANOW, &g_prompt.silent);
    errno = saved_errno;
}

void install_handlers()
{
    for (std::size_t i = 0; i < GUARDED_SIGNALS.size(); ++i) {
        sigaction(GUARDED_SIGNALS[i], nullptr, &g_prompt.previous[i]);
        // A signal the process ignores stays ignored.
        g_prompt.installed[i] = g_prompt.previous[i].sa_handler != SIG_IGN;
        if (g_prompt.installed[i])
            install_handler(i);
    }
}

void remove_handlers()
{
    for (std::size_t i = 0; i < GUARDED_SIGNALS.size(); ++i)
        if (g_prompt.installed[i])
            sigaction(GUARDED_SIGNALS[i], &g_prompt.previous[i], nullptr);
}

// Reads up to the first line feed (dropped, with a carriage return before it)
// or the end of input.
[[nodiscard]] Result<SecretString> read_line(int fd)
{
    SecretString line;
    std::array<char, READ_CHUNK> chunk{};
    Status status;
    while (true) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            status = fail(last_os_error());
            break;
        }
        std::string_view got(chunk.data(), static_cast<std::size_t>(n));
        auto end = got.find('\n');
        line.append(got.substr(0, end));
        if (n == 0 || end != std::string_view::npos)
            break;
    }
    secure_wipe(chunk.data(), chunk.size());
    if (!status)
        return std::unexpected(std::move(status.error()));
    if (!line.empty() && line.view().back() == '\r')
        line.pop_back();
    return line;
}

// Echo off with the handlers in place, the prompt, one line, echo back on.
[[nodiscard]] Result<SecretString> silent_read(int fd, std::string_view prompt)
{
    install_handlers();
    // TCSAFLUSH drops anything typed ahead, which was shown on the screen.
    if (tcsetattr(fd, TCSAFLUSH, &g_prompt.silent) != 0) {
        auto error = last_os_error();
        remove_handlers();
        return fail(std::move(error));
    }
    auto written = write_all(fd, prompt);
    Result<SecretString> answer = written ? read_line(fd) : std::unexpected(std::move(written.error()));
    tcsetattr(fd, TCSANOW, &g_prompt.original);
    remove_handlers();
    return answer;
}

} // namespace

Result<SecretString> prompt_no_echo(std::string_view prompt)
{
    std::lock_guard lock(prompt_mutex);
    UniqueFd tty(::open(TERMINAL_DEVICE, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty)
        return fail(last_os_error());
    if (tcgetattr(tty.get(), &g_prompt.original) != 0)
        return fail(last_os_error());
    g_prompt.fd = tty.get();
    g_prompt.silent = g_prompt.original;
    // The line feed of Enter still shows, so later output starts on a new line.
    g_prompt.silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_prompt.silent.c_lflag |= ECHONL;
    auto answer = silent_read(tty.get(), prompt);
    g_prompt.fd = -1;
    return answer;
}

bool is_terminal(int fd)
{
    return ::isatty(fd) == 1;
}

Result<SecretString> read_stdin_all(std::size_t max_bytes)
{
    return read_secret_all(0, max_bytes);
}

} // namespace tavro::platform
