#pragma once
// ssh-agent peers for tests: a real OpenSSH agent on a private socket, and a
// stand-in that answers one connection with scripted bytes (for the answers
// a real agent never gives).

#include "support/process.hpp"

#include <optional>
#include <string>
#include <thread>

namespace tavro::test {

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Makes a key pair with ssh-keygen ("ed25519", "rsa", ...); the private key's path.
std::string make_ssh_key(const TempDir& dir, const std::string& name, const std::string& type,
                         const std::string& comment, const std::string& passphrase = "");

// The "SHA256:..." fingerprint that ssh-keygen -l -E sha256 gives for a key file.
std::string keygen_fingerprint(const std::string& key_path);

// The public key file's "type base64 comment" line, without its line feed.
std::string public_key_file_line(const std::string& key_path);

// `ssh-agent -D -a <socket>` in a folder of its own; stopped on destruction.
class SshAgent {
public:
    SshAgent();
    const std::string& socket_path() const { return socket_; }
    // Adds an unprotected private key file with ssh-add.
    void add(const std::string& key_path) const;

private:
    TempDir dir_;
    std::string socket_;
    Process process_;
};

// Listens on a socket of its own and serves one connection on a thread:
// optionally reads one request frame, writes the scripted bytes, closes (or,
// with hold_open, keeps the connection open without a further word until it
// is destroyed: an agent that stalls).
class StandInAgent {
public:
    explicit StandInAgent(std::string reply, bool read_request = true, bool hold_open = false);
    ~StandInAgent();
    StandInAgent(const StandInAgent&) = delete;
    StandInAgent& operator=(const StandInAgent&) = delete;

    const std::string& socket_path() const { return socket_; }
    // The request frame as received (waits until the connection is served).
    std::string request();

private:
    void serve();
    void serve_connection(int conn);
    TempDir dir_;
    std::string socket_;
    std::string reply_;
    bool read_request_;
    bool hold_open_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::string request_;
    std::thread thread_;
};

} // namespace tavro::test
