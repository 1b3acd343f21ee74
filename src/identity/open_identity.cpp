#include "identity/open_identity.hpp"

#include <string_view>

namespace tavro::identity {

namespace {

std::optional<SecretString> known_passphrase(const PassphraseSource& passphrase)
{
    if (!passphrase.known)
        return std::nullopt;
    return passphrase.known();
}

[[nodiscard]] Result<Signer> open_key_file(const std::string& key_path, const PassphraseSource& passphrase)
{
    const std::optional<SecretString> known = known_passphrase(passphrase);
    std::optional<std::string_view> given;
    if (known)
        given = known->view();
    auto signer = load_key_file(key_path, given);
    if (signer || given || !passphrase.ask || signer.error() != PASSPHRASE_NEEDED)
        return signer;
    auto answer = passphrase.ask(key_path);
    if (!answer)
        return fail(std::move(answer.error()));
    // Used as typed: an empty answer is an empty passphrase.
    return load_key_file(key_path, answer->view());
}

} // namespace

Result<Signer> open_identity(const config::Settings& settings, const PassphraseSource& passphrase)
{
    if (settings.key_source != config::KeySource::file)
        return signer_from_agent(settings.agent_key);
    return open_key_file(settings.key_path, passphrase);
}

} // namespace tavro::identity
