/*
 * Provides ssh-agent peers and SSH key helpers for tests. The key helpers run ssh-keygen or
 * ssh-add through run_checked, which throws with the command's stderr when the exit code is not
 * zero. SshAgent starts ssh-agent in the foreground on a socket inside its own temporary folder,
 * and waits for the agent's first output line before returning. StandInAgent binds its socket and
 * then starts one thread that runs serve: the thread waits for either a connection or a byte on
 * the stop pipe, and serves at most one connection. request() joins that thread before returning
 * request_, so the captured frame is read only after the thread has finished writing it.
 */
#include "support/agent_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tavro::test {

namespace {

constexpr auto AGENT_START_TIMEOUT = std::chrono::seconds(10);
// Upper limit on the announced request length. A larger length makes serve_connection return
// without a reply, so a corrupt length field cannot make the test allocate up to 4 GiB.
constexpr std::size_t MAX_TEST_REQUEST = 1 << 20;

RunResult run_checked(const std::vector<std::string>& argv, const EnvChanges& env = {})
{
    RunOptions options;
    options.argv = argv;
    options.env = env;
    RunResult result = run(options);
    if (result.exit_code != 0)
        throw std::runtime_error(argv[0] + " failed: " + result.err);
    return result;
}

// Loops because a stream socket may return fewer bytes than were asked for. Returns false on end
// of stream or on any error other than EINTR, so a client that closes in the middle of a frame
// gets no reply.
bool read_all(int fd, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void send_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL stops a client that has already closed from raising SIGPIPE, which would
        // kill the whole test process. The send then fails and the loop stops.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client hung up; nothing more to serve
        done += static_cast<std::size_t>(n);
    }
}

int listen_on(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must keep room for a terminating zero byte, hence the >=. With Linux's 108-byte
    // sun_path, a path of 108 characters is rejected and one of 107 is accepted.
    if (path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
        throw std::runtime_error(std::string("stand-in agent: ") + std::strerror(errno));
    return fd;
}

} // namespace

// Saves the current value before changing it, so the destructor can restore it exactly, or unset
// the variable if it was absent.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str()))
        saved_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (saved_)
        setenv(name_.c_str(), saved_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string make_ssh_key(const TempDir& dir, const std::string& name, const std::string& type,
                         const std::string& comment, const std::string& passphrase)
{
    std::string path = dir.file(name);
    // -N with the default empty passphrase gives an unprotected key. -f names the private key
    // file, and ssh-keygen writes the public half to that path plus ".pub", which
    // keygen_fingerprint and public_key_file_line read.
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-t",    type, "-N",
                                     passphrase,   "-C", comment, "-f", path};
    // RSA gets an explicit 2048-bit size; every other type keeps ssh-keygen's default size.
    if (type == "rsa") {
        argv.push_back("-b");
        argv.push_back("2048");
    }
    run_checked(argv);
    return path;
}

std::string keygen_fingerprint(const std::string& key_path)
{
    RunResult r = run_checked({"ssh-keygen", "-l", "-E", "sha256", "-f", key_path + ".pub"});
    std::istringstream fields(r.out);
    std::string bits, fingerprint;
    // The -l output starts with the bit count, then the fingerprint, so the second
    // whitespace-separated field is returned. It is empty if the output has fewer fields.
    fields >> bits >> fingerprint;
    return fingerprint;
}

std::string public_key_file_line(const std::string& key_path)
{
    std::string line = read_text_file(key_path + ".pub");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

SshAgent::SshAgent() : socket_(dir_.file("agent.sock"))
{
    process_ = Process::spawn({"ssh-agent", "-D", "-a", socket_}, {}, true);
    // The agent prints its environment lines once the socket listens.
    if (!process_.read_line(AGENT_START_TIMEOUT))
        throw std::runtime_error("ssh-agent did not start");
}

void SshAgent::add(const std::string& key_path) const
{
    run_checked({"ssh-add", "-q", key_path}, {{"SSH_AUTH_SOCK", socket_}});
}

StandInAgent::StandInAgent(std::string reply, bool read_request, bool hold_open)
    : socket_(dir_.file("agent.sock")), reply_(std::move(reply)), read_request_(read_request),
      hold_open_(hold_open)
{
    // The socket is listening before the thread starts, so a client that connects right after
    // construction waits in the backlog and is not refused.
    listen_fd_ = listen_on(socket_);
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { serve(); });
}

StandInAgent::~StandInAgent()
{
    // The byte on the stop pipe wakes serve from either of its polls: the one waiting for a
    // connection and the one holding a connection open. Without it, join could block for ever.
    if (thread_.joinable()) {
        (void)!::write(stop_pipe_[1], "x", 1);
        thread_.join();
    }
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(listen_fd_);
}

std::string StandInAgent::request()
{
    // Joining first makes request_ safe to read, and later calls return the same string. With
    // hold_open, the thread ends only after the destructor writes the stop pipe, so this call
    // would not return.
    if (thread_.joinable())
        thread_.join();
    return request_;
}

void StandInAgent::serve()
{
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    // Nothing is served if the stop pipe is readable, or if the listening socket reports something
    // other than POLLIN.
    if (fds[1].revents != 0 || (fds[0].revents & POLLIN) == 0)
        return;
    int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0)
        return;
    serve_connection(conn);
    // After the reply is sent, the connection stays open with nothing more written until the
    // destructor signals the stop pipe. The client therefore sees an agent that stalls.
    if (hold_open_) {
        pollfd stop{stop_pipe_[0], POLLIN, 0};
        while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
    }
    ::close(conn);
}

void StandInAgent::serve_connection(int conn)
{
    if (read_request_) {
        char length[4];
        if (!read_all(conn, length, sizeof length))
            return;
        // Big-endian four-byte length prefix: the bytes 00 00 01 02 give 258.
        std::size_t n = (std::size_t(static_cast<unsigned char>(length[0])) << 24) |
                        (std::size_t(static_cast<unsigned char>(length[1])) << 16) |
                        (std::size_t(static_cast<unsigned char>(length[2])) << 8) |
                        std::size_t(static_cast<unsigned char>(length[3]));
        if (n > MAX_TEST_REQUEST)
            return;
        std::string body(n, '\0');
        if (!read_all(conn, body.data(), n))
            return;
        // The request is kept together with its length bytes, exactly as it was framed on the
        // wire. Without read_request it stays empty.
        request_ = std::string(length, sizeof length) + body;
    }
    // reply_ is sent unchanged, with no length prefix added, so the scripted bytes must carry
    // their own framing.
    send_all(conn, reply_);
}

} // namespace tavro::test
