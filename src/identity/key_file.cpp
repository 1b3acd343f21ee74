#include "common/secret.hpp"
#include "common/text.hpp"
#include "identity/openssh_key.hpp"
#include "identity/signer.hpp"
#include "platform/fdio.hpp"
#include "platform/fs.hpp"

namespace tavro::identity {

namespace {

// Far above any OpenSSH key file (a 16384-bit RSA key is about 13 KiB of
// text); a wrongly chosen large file is refused rather than decoded.
constexpr std::size_t MAX_KEY_FILE_SIZE = std::size_t{1} << 20;

std::string read_error(std::string_view path, std::string_view error)
{
    return "Kan sleutelbestand " + std::string(path) + " niet lezen: " + std::string(error);
}

// The file's text in a wiping buffer: an unprotected key file holds the secret.
Result<SecretString> read_key_text(std::string_view path)
{
    auto text = platform::read_secret_file(std::string(path), MAX_KEY_FILE_SIZE);
    if (!text)
        return fail(read_error(path, text.error()));
    if (text->size() > MAX_KEY_FILE_SIZE)
        return fail(std::string(INVALID_KEY_PREFIX) + "het bestand is groter dan 1 MiB");
    if (!is_valid_utf8(text->view()))
        return fail(read_error(path, platform::NOT_UTF8_TEXT));
    return std::move(*text);
}

} // namespace

Result<Signer> load_key_file(std::string_view path, std::optional<std::string_view> passphrase)
{
    auto text = read_key_text(path);
    if (!text)
        return fail(text.error());
    auto key = parse_openssh_key(text->view(), passphrase);
    if (!key)
        return fail(key.error());
    Signer signer;
    signer.public_key = ed25519_public_blob(key->secret->public_key);
    signer.comment = std::move(key->comment);
    signer.secret = std::move(key->secret);
    return signer;
}

} // namespace tavro::identity
