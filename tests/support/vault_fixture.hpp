#pragma once
// The test vault server (tests/vault_server/vault_server.py) started on a
// loopback port for one test and stopped after it. Besides the vault calls it
// answers scripted paths as told and captures every request byte for byte.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::test {

struct CapturedRequest {
    int connection = 0; // 1 for the first connection the server accepted
    std::string raw;    // head and body as received

    std::string head() const; // up to and including the empty line
    std::string body() const;
};

struct VaultServerOptions {
    std::string state_file;         // keys and entries to start with (optional)
    std::string bind = "127.0.0.1"; // or "127.0.0.2" (another host to the rules) or "::1"
    std::string tls_cert;           // with tls_key: serve HTTPS
    std::string tls_key;
};

class VaultServer {
public:
    explicit VaultServer(VaultServerOptions options = {});
    ~VaultServer();
    VaultServer(const VaultServer&) = delete;
    VaultServer& operator=(const VaultServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", "https://..." or "http://[::1]:PORT".
    std::string base_url() const;

    // One control exchange; see the server's description of the commands.
    nlohmann::json command(const nlohmann::json& command);
    // Answers requests to path (e.g. "/api/x") with the action.
    void route(const std::string& path, const nlohmann::json& action);
    std::vector<CapturedRequest> requests();
    int connections();
    // Forgets routes, captured requests and the connection count.
    void clear();
    void load(const nlohmann::json& state);
    // The entries the server holds for a key, passwords included.
    nlohmann::json entries(const std::string& fingerprint);

private:
    std::string read_line();

    VaultServerOptions options_;
    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
    std::string pending_;
    std::uint16_t port_ = 0;
};

// The path of the server script in the source tree.
std::string vault_server_script();

} // namespace tavro::test
