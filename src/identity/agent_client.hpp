#pragma once
// The ssh-agent client: one request/reply exchange per connection over the
// Unix-domain socket named by SSH_AUTH_SOCK, for the two requests this
// program makes (list the keys, sign with one). Which key to use is the
// signer's choice (signer.hpp).

#include "common/result.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::identity {

inline constexpr std::size_t MAX_AGENT_REPLY = 262144;

// How long the agent may take to list its keys: it answers at once when it
// is alive, so this only ends the wait on a dead one (a forwarded agent whose
// connection is gone accepts and never answers).
inline constexpr std::chrono::seconds AGENT_LIST_TIMEOUT{10};
// How long a sign request may take: the agent may first ask the user to
// confirm the key (ssh-add -c), so this is long.
inline constexpr std::chrono::seconds AGENT_SIGN_TIMEOUT{120};

inline constexpr std::uint8_t SSH_AGENTC_REQUEST_IDENTITIES = 11;
inline constexpr std::uint8_t SSH_AGENT_IDENTITIES_ANSWER = 12;
inline constexpr std::uint8_t SSH_AGENTC_SIGN_REQUEST = 13;
inline constexpr std::uint8_t SSH_AGENT_SIGN_RESPONSE = 14;

struct AgentIdentity {
    std::vector<std::uint8_t> key_blob;
    std::string comment; // lossy UTF-8
};

// Sends one framed request; the reply body (type byte first, 1 to MAX_AGENT_REPLY bytes).
// The whole exchange ends within limit.
[[nodiscard]] Result<std::vector<std::uint8_t>>
agent_request(std::uint8_t type, std::span<const std::uint8_t> payload, std::chrono::milliseconds limit);

// Reads an identities answer (the reply body, type byte first) into the
// agent's key list, in the agent's order. Bytes after the last key are ignored.
[[nodiscard]] Result<std::vector<AgentIdentity>> parse_identities_answer(std::span<const std::uint8_t> reply);

// Lists the agent's keys, in the agent's order.
[[nodiscard]] Result<std::vector<AgentIdentity>> list_agent_identities();

// Asks the agent to sign data with the key of public_key: the signature blob
// as the agent sent it.
[[nodiscard]] Result<std::vector<std::uint8_t>> agent_sign(std::span<const std::uint8_t> public_key,
                                                           std::span<const std::uint8_t> data);

} // namespace tavro::identity
