// fuzz-libs: tavro_identity tavro_wire tavro_platform tavro_common
// The ssh-agent's identities answer is bytes from another process: whatever
// it holds, reading it and choosing a key must end in a value or an error.

#include "common/text.hpp"
#include "identity/agent_client.hpp"
#include "identity/signer.hpp"
#include "wire/wire_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

using tavro::identity::AgentIdentity;
using tavro::identity::choose_agent_identity;
using tavro::identity::key_fingerprint;
using tavro::identity::MAX_AGENT_REPLY;
using tavro::identity::parse_identities_answer;
using tavro::identity::Signer;
using tavro::identity::SSH_ED25519;
using tavro::wire::as_text;
using tavro::wire::WireReader;

using namespace tavro;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_chosen(const Result<Signer>& signer)
{
    if (!signer)
        return;
    WireReader reader(signer->public_key);
    auto type = reader.read_string();
    check(type && as_text(*type) == SSH_ED25519);
    check(!signer->secret);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MAX_AGENT_REPLY)
        return 0;
    auto identities = parse_identities_answer(std::span<const std::uint8_t>(data, size));
    if (!identities)
        return 0;
    for (const AgentIdentity& identity : *identities)
        check(is_valid_utf8(identity.comment));
    // Choose three ways: the first Ed25519 key, by the last comment, by the
    // last blob's fingerprint.
    std::string by_comment = identities->empty() ? "x" : identities->back().comment;
    std::string by_fingerprint = identities->empty() ? "x" : key_fingerprint(identities->back().key_blob);
    check_chosen(choose_agent_identity(*identities, ""));
    check_chosen(choose_agent_identity(*identities, by_comment));
    check_chosen(choose_agent_identity(std::move(*identities), by_fingerprint));
    return 0;
}
