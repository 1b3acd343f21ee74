#include "support/vault_fixture.hpp"

#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tavro::test {

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr int REPLY_TIMEOUT_MS = 10000;
constexpr int EXIT_WAIT_STEPS = 200; // of 10 ms

std::vector<std::string> server_argv(const VaultServerOptions& o)
{
    std::vector<std::string> argv{PYTHON, vault_server_script(), "--bind", o.bind};
    if (!o.state_file.empty())
        argv.insert(argv.end(), {"--state", o.state_file});
    if (!o.tls_cert.empty())
        argv.insert(argv.end(), {"--tls", o.tls_cert, o.tls_key});
    return argv;
}

// The argument list is made before fork: the child of a process with threads
// must not allocate.
[[noreturn]] void exec_server(const std::vector<char*>& args, int in_fd, int out_fd)
{
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    execv(args[0], args.data());
    _exit(127);
}

void write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w <= 0)
            throw std::runtime_error("vault server: control write failed");
        done += static_cast<std::size_t>(w);
    }
}

std::string from_hex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

std::string CapturedRequest::head() const
{
    auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? raw : raw.substr(0, end + 4);
}

std::string CapturedRequest::body() const
{
    auto end = raw.find("\r\n\r\n");
    return end == std::string::npos ? "" : raw.substr(end + 4);
}

std::string vault_server_script()
{
    return source_dir() + "/tests/vault_server/vault_server.py";
}

VaultServer::VaultServer(VaultServerOptions options) : options_(std::move(options))
{
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("vault server: pipe failed");
    auto argv = server_argv(options_);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0)
        exec_server(args, in_pipe[0], out_pipe[1]);
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_server_ = in_pipe[1];
    from_server_ = out_pipe[0];
    port_ = static_cast<std::uint16_t>(std::stoi(read_line()));
}

VaultServer::~VaultServer()
{
    // The server ends when its control input ends.
    if (to_server_ >= 0)
        close(to_server_);
    if (from_server_ >= 0)
        close(from_server_);
    for (int i = 0; pid_ > 0 && i < EXIT_WAIT_STEPS; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string VaultServer::base_url() const
{
    std::string scheme = options_.tls_cert.empty() ? "http" : "https";
    std::string host = options_.bind == "::1" ? "[::1]" : options_.bind;
    return scheme + "://" + host + ":" + std::to_string(port_);
}

std::string VaultServer::read_line()
{
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        pollfd p{from_server_, POLLIN, 0};
        if (poll(&p, 1, REPLY_TIMEOUT_MS) <= 0)
            throw std::runtime_error("vault server: no reply");
        char buf[65536];
        ssize_t got = read(from_server_, buf, sizeof buf);
        if (got <= 0)
            throw std::runtime_error("vault server: ended");
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

nlohmann::json VaultServer::command(const nlohmann::json& command)
{
    write_all(to_server_, command.dump() + "\n");
    return nlohmann::json::parse(read_line());
}

void VaultServer::route(const std::string& path, const nlohmann::json& action)
{
    command({{"cmd", "route"}, {"path", path}, {"action", action}});
}

std::vector<CapturedRequest> VaultServer::requests()
{
    std::vector<CapturedRequest> out;
    const nlohmann::json reply = command({{"cmd", "requests"}});
    for (const auto& r : reply["requests"])
        out.push_back({r["connection"].get<int>(), from_hex(r["hex"].get<std::string>())});
    return out;
}

int VaultServer::connections()
{
    return command({{"cmd", "connections"}})["connections"].get<int>();
}

void VaultServer::clear()
{
    command({{"cmd", "clear"}});
}

void VaultServer::load(const nlohmann::json& state)
{
    command({{"cmd", "load"}, {"state", state}});
}

nlohmann::json VaultServer::entries(const std::string& fingerprint)
{
    return command({{"cmd", "entries"}, {"fingerprint", fingerprint}})["entries"];
}

} // namespace tavro::test
