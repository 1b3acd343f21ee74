#pragma once
// Test helpers for running real programs: one-shot runs with captured output,
// background services, and programs driven through a pseudo-terminal.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::test {

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>; // nullopt: unset

struct RunOptions {
    std::vector<std::string> argv;
    EnvChanges env;
    std::optional<std::string> stdin_data; // nullopt: /dev/null
    std::string cwd;
    std::chrono::milliseconds timeout{60000};
    bool new_session = true; // no controlling terminal, like a pipeline in CI
};

struct RunResult {
    int exit_code = -1; // -1 when killed by a signal
    int term_signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

RunResult run(const RunOptions& options);

// Runs the built tavro executable with the given arguments.
RunResult run_tavro(std::vector<std::string> args, EnvChanges env = {},
                    std::optional<std::string> stdin_data = std::nullopt);

std::string tavro_binary();
std::string source_dir();

// A background process; killed (SIGTERM, then SIGKILL) and reaped on destruction.
class Process {
public:
    Process() = default;
    static Process spawn(const std::vector<std::string>& argv, const EnvChanges& env = {},
                         bool capture_stdout = false);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    pid_t pid() const { return pid_; }
    // Reads one line of the captured standard output (without its line feed).
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void stop();
    // Waits for the process to exit on its own; its exit code, or -1.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

// A program on a fresh pseudo-terminal, as a user at a console would run it.
class PtySession {
public:
    PtySession(const std::vector<std::string>& argv, const EnvChanges& env = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits until the terminal output (since the start) contains text.
    bool expect(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void send(const std::string& text);
    // Whether the terminal currently echoes input (ECHO flag of the line discipline).
    bool echo_enabled() const;
    // Waits for the exit; the exit code, -1 when killed by a signal.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    int term_signal() const { return term_signal_; }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    void pump(std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int master_ = -1;
    int term_signal_ = 0;
    std::string output_;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& content, unsigned mode = 0644);
bool file_exists(const std::string& path);

} // namespace tavro::test
