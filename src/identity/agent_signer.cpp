/*
 * Picks the ed25519 key to sign with from the agent's list. signer_from_agent fetches the list,
 * then choose_agent_identity returns the first ed25519 key whose fingerprint or comment equals the
 * trimmed wanted name. When no name is given, it returns the first ed25519 key.
 */
#include "identity/agent_client.hpp"
#include "identity/signer.hpp"

#include "common/text.hpp"
#include "wire/wire_reader.hpp"

#include <string>

namespace tavro::identity {

namespace {

constexpr std::string_view NO_ED25519_KEY =
    "De ssh-agent heeft geen ed25519-sleutel. Voeg er een toe met ssh-add.";

// A key blob starts with a string that names its key type. A blob whose first string cannot be
// read counts as not ed25519.
bool is_ed25519_blob(std::span<const std::uint8_t> blob)
{
    wire::WireReader reader(blob);
    auto type = reader.read_string();
    return type && wire::as_text(*type) == SSH_ED25519;
}

} // namespace

Result<Signer> choose_agent_identity(std::vector<AgentIdentity> identities, std::string_view agent_key)
{
    const std::string_view want = trim_ws(agent_key);
    for (AgentIdentity& identity : identities) {
        // Keys of other types are skipped even when their comment or fingerprint matches.
        if (!is_ed25519_blob(identity.key_blob))
            continue;
        // Each key is tested by fingerprint, then by comment, before the next
        // one is looked at: the agent's order decides between matches.
        if (want.empty() || key_fingerprint(identity.key_blob) == want || identity.comment == want)
            return Signer{std::move(identity.key_blob), std::move(identity.comment), nullptr};
    }
    // An empty name that finds nothing means the agent has no ed25519 key at all. A given name
    // gets its own message.
    if (want.empty())
        return fail(std::string(NO_ED25519_KEY));
    return fail("De ssh-agent heeft geen ed25519-sleutel " + std::string(want) + ".");
}

Result<Signer> signer_from_agent(std::string_view agent_key)
{
    auto identities = list_agent_identities();
    if (!identities)
        return std::unexpected(std::move(identities.error()));
    return choose_agent_identity(std::move(*identities), agent_key);
}

} // namespace tavro::identity
