#pragma once
// The test vault server as the peer of the api tests: a key with its entries,
// and what reached the server.

#include "common/base64.hpp"
#include "identity/signer.hpp"
#include "support/vault_fixture.hpp"

#include <string>
#include <vector>

namespace tavro::test {

// Makes the server know the identity's key, holding the given entries.
inline void load_key(VaultServer& server, const identity::Signer& signer,
                     nlohmann::json entries = nlohmann::json::array())
{
    nlohmann::json key = {{"public_key", "ssh-ed25519 " + base64_encode(signer.public_key) + " test"},
                          {"entries", std::move(entries)}};
    nlohmann::json state = nlohmann::json::object();
    state["keys"] = nlohmann::json::array({key});
    server.load(state);
}

// "POST /api/ssh/get HTTP/1.1" -> "/api/ssh/get"
inline std::string request_path(const CapturedRequest& request)
{
    const std::string& raw = request.raw;
    auto start = raw.find(' ') + 1;
    return raw.substr(start, raw.find(' ', start) - start);
}

inline std::vector<std::string> request_paths(VaultServer& server)
{
    std::vector<std::string> paths;
    for (const CapturedRequest& request : server.requests())
        paths.push_back(request_path(request));
    return paths;
}

// The keys of a request body, after checking that it came compact with its
// keys in ascending order (exactly as a sorted dump writes it).
inline std::vector<std::string> sorted_body_keys(const std::string& body)
{
    auto parsed = nlohmann::json::parse(body);
    std::vector<std::string> keys;
    if (parsed.dump() != body)
        return {"<not compact and sorted: " + body + ">"};
    for (const auto& item : parsed.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace tavro::test
