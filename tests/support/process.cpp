/*
 * Runs and drives child processes for tests. run forks a child connected to three pipes; in a
 * single poll loop it feeds stdin and drains stdout and stderr until both close or the deadline
 * passes, then reaps the child. Process holds a long-running child in its own process group,
 * optionally reading its stdout line by line; stop or destruction terminates it. PtySession runs a
 * child on a pseudo-terminal and collects its output so tests can wait for given text and type
 * replies. Each path builds an ExecImage before forking, so that after the fork the child only
 * duplicates descriptors, changes folder, execs or writes an error.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tavro::test {

namespace {

using Clock = std::chrono::steady_clock;

// What the child runs, made before fork. A child of a process with other
// threads may only make async-signal-safe calls until it execs: another
// thread may have held an allocator lock at the fork (AddressSanitizer's
// allocator takes none around fork), and a child that allocated would wait
// for it for ever.
class ExecImage {
public:
    // Copies the current environment without any variable that changes names, then appends the
    // changes that carry a value, so a nullopt change unsets the variable. A match requires the
    // name followed by '=', so a change to FOO keeps FOOBAR.
    ExecImage(const std::vector<std::string>& argv, const EnvChanges& changes)
        : argv_(argv), failed_("exec " + argv.at(0) + ": ")
    {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const auto changed = [&](const auto& change) {
                return text.size() > change.first.size() && text.starts_with(change.first) &&
                       text[change.first.size()] == '=';
            };
            if (std::none_of(changes.begin(), changes.end(), changed))
                env_.emplace_back(text);
        }
        for (const auto& [name, value] : changes)
            if (value)
                env_.push_back(name + "=" + *value);
        // The pointers are taken only after argv_ and env_ have stopped growing, because a later
        // push_back could reallocate and move the strings' characters.
        for (auto& a : argv_)
            argv_pointers_.push_back(a.data());
        argv_pointers_.push_back(nullptr);
        for (auto& e : env_)
            env_pointers_.push_back(e.data());
        env_pointers_.push_back(nullptr);
    }

    // In the child: nothing here allocates.
    [[noreturn]] void exec() const noexcept
    {
        // execvpe searches PATH for a bare name such as "ssh-keygen" and passes the environment
        // captured at construction.
        execvpe(argv_pointers_[0], argv_pointers_.data(), env_pointers_.data());
        // The error message uses the prefix built before the fork and strerrordesc_np's static
        // text, both written with write. Exit code 127 follows the shell's convention for a
        // command that could not be run.
        const char* why = strerrordesc_np(errno);
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, failed_.data(), failed_.size());
        n = write(STDERR_FILENO, why, std::strlen(why));
        n = write(STDERR_FILENO, "\n", 1);
        _exit(127);
    }

private:
    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    std::vector<char*> argv_pointers_;
    std::vector<char*> env_pointers_;
    std::string failed_;
};

// If the status shows neither an exit nor a signal, both outputs keep the values the caller set
// beforehand.
void decode_status(int status, int& exit_code, int& term_signal)
{
    if (WIFEXITED(status)) {
        exit_code = WEXITSTATUS(status);
        term_signal = 0;
    } else if (WIFSIGNALED(status)) {
        exit_code = -1;
        term_signal = WTERMSIG(status);
    }
}

// Clamped at 0 so that after the deadline poll returns at once; a negative timeout would make poll
// wait for ever.
int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

RunResult run(const RunOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // dup2 gives the copies on descriptors 0, 1 and 2 no close-on-exec flag, so only those survive
    // exec. The other pipe ends close at exec, so the child does not keep its own output pipes
    // open and the parent still sees end of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const ExecImage image(options.argv, options.env);
    pid_t pid = fork();
    if (pid == 0) {
        if (options.new_session)
            setsid();
        // Without stdin_data the child reads /dev/null, so it gets end of input instead of the
        // test's own stdin.
        if (options.stdin_data) {
            dup2(in_pipe[0], 0);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Exit code 126 marks a failed chdir, to tell it apart from 127 for a failed exec.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        image.exec();
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With SIGPIPE ignored, writing to a child that has closed its stdin fails with EPIPE instead
    // of killing the test. The setting stays for the whole process after run returns.
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    std::string input = options.stdin_data.value_or("");
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // Empty input closes the write end at once, so the child sees end of input immediately.
    if (!options.stdin_data || input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    auto deadline = Clock::now() + options.timeout;
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    // The loop ends once both stdout and stderr have reached end of file; a stdin still open at
    // that point is closed after the loop.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        int r = poll(fds, n, remaining_ms(deadline));
        // A result of 0 means the deadline has passed. The child is killed and the output gathered
        // so far is kept; waitpid below reaps it, so term_signal becomes SIGKILL.
        if (r == 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (r < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            // Partial writes advance written. On an error, such as the child having closed its
            // stdin, or once all input is written, the end is closed so the child sees end of
            // input.
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            // On POLLHUP, read still returns any buffered data first; only a result of 0 or an
            // error closes that stream.
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    decode_status(status, result.exit_code, result.term_signal);
    return result;
}

std::string tavro_binary()
{
    // TAVRO_BIN and TAVRO_SOURCE_DIR are macros supplied at compile time.
    return TAVRO_BIN;
}
std::string source_dir()
{
    return TAVRO_SOURCE_DIR;
}

RunResult run_tavro(std::vector<std::string> args, EnvChanges env, std::optional<std::string> stdin_data)
{
    RunOptions options;
    options.argv.push_back(tavro_binary());
    for (auto& a : args)
        options.argv.push_back(std::move(a));
    options.env = std::move(env);
    options.stdin_data = std::move(stdin_data);
    return run(options);
}

Process Process::spawn(const std::vector<std::string>& argv, const EnvChanges& env, bool capture_stdout)
{
    int out_pipe[2] = {-1, -1};
    if (capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const ExecImage image(argv, env);
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own means signals sent to the test's group do not reach this
        // child.
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        // Without capture_stdout, stdout and stderr stay those of the test process; stdin is
        // /dev/null either way.
        if (capture_stdout)
            dup2(out_pipe[1], 1);
        image.exec();
    }
    Process p;
    p.pid_ = pid;
    if (capture_stdout) {
        // The parent closes its write end so that read_line sees end of file once the child closes
        // its stdout.
        close(out_pipe[1]);
        p.out_fd_ = out_pipe[0];
    }
    return p;
}

// The moved-from object is left with pid -1 and descriptor -1, so its destructor's stop does
// nothing.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_fd_(std::exchange(other.out_fd_, -1)),
      pending_(std::move(other.pending_))
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // Stops the process this object already held before taking over the other one.
        // Self-assignment is skipped because it would kill the child being kept.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

Process::~Process()
{
    stop();
}

// Buffered lines are returned first. A single 4096-byte read may bring several lines; the rest
// stays in pending_ for later calls. For example, with pending_ "a\nb" the call returns "a" and
// keeps "b". Timeout, end of file or an error gives nullopt, and a final line without a line feed
// is never returned.
std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (out_fd_ < 0)
            return std::nullopt;
        pollfd fd{out_fd_, POLLIN, 0};
        int r = poll(&fd, 1, remaining_ms(deadline));
        if (r <= 0)
            return std::nullopt;
        char buf[4096];
        ssize_t got = read(out_fd_, buf, sizeof buf);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

// Checks with WNOHANG every 10 ms. Returns -1 on timeout, when the child was killed by a signal,
// or when it was already reaped; the signal number is dropped.
int Process::wait(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            int code = -1, sig = 0;
            decode_status(status, code, sig);
            return code;
        }
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Sends SIGTERM, then checks up to 200 times 10 ms apart, about two seconds, before SIGKILL and a
// blocking wait. pid_ becomes -1, so a second call only returns.
void Process::stop()
{
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PtySession::PtySession(const std::vector<std::string>& argv, const EnvChanges& env)
{
    // The terminal is set to 24 rows and 200 columns.
    winsize ws{24, 200, 0, 0};
    const ExecImage image(argv, env);
    // forkpty gives the child the pseudo-terminal's slave side as its controlling terminal and
    // standard streams; master_ is the parent's end.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0)
        image.exec();
    // Close-on-exec is set on the master after the fork, so children started later do not inherit
    // it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

// At most one read of up to 4096 bytes per call; on timeout or a failed read, output_ is left
// unchanged.
void PtySession::pump(std::chrono::milliseconds timeout)
{
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
        return;
    char buf[4096];
    ssize_t got = read(master_, buf, sizeof buf);
    if (got > 0)
        output_.append(buf, static_cast<std::size_t>(got));
}

// Searches all output since the session began, not only new output, so text seen earlier already
// matches. Pumping in 50 ms slices can overshoot the deadline by up to 50 ms.
bool PtySession::expect(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() >= deadline)
            return false;
        pump(std::chrono::milliseconds(50));
    }
    return true;
}

void PtySession::send(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(master_, text.data() + done, text.size() - done);
        if (w <= 0)
            throw std::runtime_error("pty write failed");
        done += static_cast<std::size_t>(w);
    }
}

// The terminal settings are shared by both ends of the pseudo-terminal, so reading them through
// the master shows whether the child has turned echo off.
bool PtySession::echo_enabled() const
{
    termios t{};
    if (tcgetattr(master_, &t) != 0)
        return false;
    return (t.c_lflag & ECHO) != 0;
}

// Output is drained while waiting so a child blocked writing to a full terminal can finish. After
// the child exits, five more 10 ms pumps collect what is left. Returns -2 on timeout and -1 if the
// child was killed by a signal, which term_signal_ then records.
int PtySession::wait(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        pump(std::chrono::milliseconds(20));
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            for (int i = 0; i < 5; ++i)
                pump(std::chrono::milliseconds(10));
            int code = -1;
            decode_status(status, code, term_signal_);
            return code;
        }
        if (Clock::now() >= deadline)
            return -2;
    }
    return -1;
}

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Gives the owner full rights on the top folder first so remove_all can enter it even if a
    // test removed them. Errors are collected in ec and ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text_file(const std::string& path, const std::string& content, unsigned mode)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // The mode is set only after the stream has been closed, so until then the file has the
    // permissions the umask gives.
    chmod(path.c_str(), mode);
}

bool file_exists(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link whose target is missing counts as absent.
    return stat(path.c_str(), &st) == 0;
}

} // namespace tavro::test
