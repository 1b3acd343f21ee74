#include "identity/openssh_key.hpp"

#include "common/base64.hpp"
#include "common/secret.hpp"
#include "common/text.hpp"
#include "identity/bcrypt_pbkdf.hpp"
#include "identity/key_cipher.hpp"
#include "wire/wire_reader.hpp"

#include <algorithm>
#include <array>

namespace tavro::identity {

using wire::as_text;
using wire::WireReader;

namespace {

constexpr std::string_view BEGIN_MARK = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view END_MARK = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view AUTH_MAGIC{"openssh-key-v1\0", 15};
constexpr std::string_view KDF_NONE = "none";
constexpr std::string_view KDF_BCRYPT = "bcrypt";
constexpr std::uint32_t KEYS_PER_FILE = 1;

// Key types OpenSSH writes besides plain Ed25519: such a file is valid, only
// not usable here.
constexpr std::array<std::string_view, 17> OTHER_KEY_TYPES = {
    "ssh-rsa",
    "ssh-dss",
    "ecdsa-sha2-nistp256",
    "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521",
    "sk-ecdsa-sha2-nistp256@openssh.com",
    "sk-ssh-ed25519@openssh.com",
    "ssh-xmss@openssh.com",
    "ssh-rsa-cert-v01@openssh.com",
    "ssh-dss-cert-v01@openssh.com",
    "ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "ecdsa-sha2-nistp384-cert-v01@openssh.com",
    "ecdsa-sha2-nistp521-cert-v01@openssh.com",
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "ssh-ed25519-cert-v01@openssh.com",
    "sk-ssh-ed25519-cert-v01@openssh.com",
    "ssh-xmss-cert-v01@openssh.com",
};

// What the envelope says; the spans point into the decoded file.
struct Envelope {
    const KeyCipher* cipher = nullptr;
    std::span<const std::uint8_t> salt;
    std::uint32_t rounds = 0;
    std::span<const std::uint8_t> encrypted;
    std::span<const std::uint8_t> tag;
};

std::unexpected<std::string> invalid(std::string_view why)
{
    return fail(std::string(INVALID_KEY_PREFIX) + std::string(why));
}

std::unexpected<std::string> truncated()
{
    return invalid("de sleuteldata is afgekapt");
}

std::string_view trim_line(std::string_view line)
{
    constexpr std::string_view blank = " \t\r";
    auto first = line.find_first_not_of(blank);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(blank) - first + 1);
}

std::string_view next_line(std::string_view text, std::size_t& pos)
{
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos)
        end = text.size();
    auto line = text.substr(pos, end - pos);
    pos = end == text.size() ? end : end + 1;
    return trim_line(line);
}

// The Base64 between the marker lines, its line breaks removed. Blank lines
// may come before the block; what follows it is not looked at.
Result<SecretString> strip_armour(std::string_view text)
{
    std::size_t pos = 0;
    std::string_view line;
    do
        line = next_line(text, pos);
    while (line.empty() && pos < text.size());
    if (line != BEGIN_MARK)
        return invalid("geen OPENSSH PRIVATE KEY-blok");
    SecretString body;
    while (pos < text.size()) {
        line = next_line(text, pos);
        if (line == END_MARK)
            return body;
        body.append(line);
    }
    return invalid("de eindregel van het blok ontbreekt");
}

Result<SecretBytes> decode_base64(std::string_view body)
{
    auto decoded = base64_decode(body);
    if (!decoded)
        return invalid("ongeldige Base64");
    SecretBytes blob(decoded->begin(), decoded->end());
    secure_wipe(decoded->data(), decoded->size());
    return blob;
}

Status read_kdf_options(std::span<const std::uint8_t> options, Envelope& env, std::uint32_t max_rounds)
{
    WireReader r(options);
    auto salt = r.read_string();
    if (!salt)
        return invalid("ongeldige opties voor de sleutelafleiding");
    auto rounds = r.read_u32();
    if (!rounds)
        return invalid("ongeldige opties voor de sleutelafleiding");
    if (salt->empty() || salt->size() > MAX_KDF_SALT_LEN)
        return invalid("ongeldige salt-lengte voor de sleutelafleiding");
    if (*rounds == 0 || *rounds > max_rounds)
        return invalid("ongeldig aantal rondes voor de sleutelafleiding");
    env.salt = *salt;
    env.rounds = *rounds;
    return {};
}

Status read_algorithms(WireReader& r, Envelope& env, std::uint32_t max_rounds)
{
    auto cipher_name = r.read_string();
    if (!cipher_name)
        return truncated();
    auto kdf_name = r.read_string();
    if (!kdf_name)
        return truncated();
    auto kdf_options = r.read_string();
    if (!kdf_options)
        return truncated();
    env.cipher = find_key_cipher(as_text(*cipher_name));
    if (env.cipher == nullptr)
        return invalid("onbekend versleutelingsalgoritme");
    const auto kdf = as_text(*kdf_name);
    if (kdf != KDF_NONE && kdf != KDF_BCRYPT)
        return invalid("onbekende sleutelafleiding");
    const bool plain = env.cipher->mode == CipherMode::None;
    if (plain != (kdf == KDF_NONE))
        return invalid("versleuteling en sleutelafleiding passen niet bij elkaar");
    return plain ? Status{} : read_kdf_options(*kdf_options, env, max_rounds);
}

// One public key, then the private section and the cipher's tag, nothing after.
Status read_key_list(WireReader& r, Envelope& env)
{
    auto count = r.read_u32();
    if (!count)
        return truncated();
    if (*count != KEYS_PER_FILE)
        return invalid("het bestand moet precies één sleutel bevatten");
    if (auto public_key = r.read_string(); !public_key) // not used: derived from the secret
        return truncated();
    auto length = r.read_u32();
    if (!length)
        return truncated();
    const std::size_t block = env.cipher->block_size;
    if (*length < block || *length % block != 0)
        return invalid("de lengte van het privédeel past niet bij de blokgrootte");
    auto section = r.read_raw(*length);
    if (!section)
        return truncated();
    auto tag = r.read_raw(env.cipher->tag_len);
    if (!tag)
        return truncated();
    if (!r.at_end())
        return invalid("onverwachte bytes na het privédeel");
    env.encrypted = *section;
    env.tag = *tag;
    return {};
}

Result<Envelope> read_envelope(std::span<const std::uint8_t> blob, std::uint32_t max_rounds)
{
    WireReader r(blob);
    auto magic = r.read_raw(AUTH_MAGIC.size());
    if (!magic || as_text(*magic) != AUTH_MAGIC)
        return invalid("onbekende indeling");
    Envelope env;
    if (auto s = read_algorithms(r, env, max_rounds); !s)
        return fail(s.error());
    if (auto s = read_key_list(r, env); !s)
        return fail(s.error());
    return env;
}

// Any failure here is the passphrase's: an empty one (which the key
// derivation refuses), a cipher that is never decrypted, a failed tag.
Result<SecretBytes> decrypt_section(const Envelope& env, std::string_view passphrase)
{
    if (passphrase.empty() || env.cipher->mode == CipherMode::Refused)
        return fail(std::string(WRONG_PASSPHRASE));
    SecretBytes key_iv(env.cipher->key_len + env.cipher->iv_len);
    if (!bcrypt_pbkdf(as_bytes(passphrase), env.salt, env.rounds, key_iv))
        return fail(std::string(WRONG_PASSPHRASE));
    auto plain = decrypt_key_section(*env.cipher, key_iv, env.encrypted, env.tag);
    if (!plain)
        return fail(std::string(WRONG_PASSPHRASE));
    return std::move(*plain);
}

Status read_key_type(WireReader& r)
{
    auto type = r.read_string();
    if (!type)
        return truncated();
    const auto name = as_text(*type);
    if (name == SSH_ED25519)
        return {};
    if (std::ranges::find(OTHER_KEY_TYPES, name) != OTHER_KEY_TYPES.end())
        return fail(std::string(ONLY_ED25519));
    return invalid("onbekend sleuteltype");
}

// Public key (32 bytes) and secret (seed and public key, 64 bytes); only the
// seed is taken.
Result<std::span<const std::uint8_t>> read_ed25519_seed(WireReader& r)
{
    auto public_key = r.read_string();
    if (!public_key)
        return truncated();
    auto secret = r.read_string();
    if (!secret)
        return truncated();
    if (public_key->size() != ED25519_KEY_LEN || secret->size() != 2 * ED25519_KEY_LEN)
        return invalid("ongeldige ed25519-sleutel");
    return secret->first(ED25519_KEY_LEN);
}

Result<std::string> read_comment(WireReader& r)
{
    auto comment = r.read_string();
    if (!comment)
        return truncated();
    if (std::ranges::find(*comment, std::uint8_t{0}) != comment->end())
        return invalid("het commentaar bevat een NUL-teken");
    return lossy_utf8(as_text(*comment));
}

// The section ends in the bytes 1, 2, 3, ... up to its block boundary.
Status check_padding(std::span<const std::uint8_t> padding)
{
    for (std::size_t i = 0; i < padding.size(); ++i)
        if (padding[i] != static_cast<std::uint8_t>(i + 1))
            return invalid("ongeldige opvulling");
    return {};
}

Result<std::unique_ptr<Ed25519Secret>> make_secret(std::span<const std::uint8_t> seed)
{
    auto secret = std::make_unique<Ed25519Secret>();
    std::ranges::copy(seed, secret->seed.begin());
    auto public_key = ed25519_public_from_seed(secret->seed);
    if (!public_key)
        return fail(std::move(public_key.error()));
    secret->public_key = *public_key;
    return secret;
}

// Check integers, one key with its comment, padding. Equal check integers
// are the sign of a right passphrase, so after decryption a mismatch is one.
Result<OpenSshKey> read_private_section(std::span<const std::uint8_t> section, bool decrypted)
{
    WireReader r(section);
    auto check1 = r.read_u32();
    auto check2 = r.read_u32();
    if (!check1 || !check2)
        return truncated();
    if (*check1 != *check2)
        return decrypted ? fail(std::string(WRONG_PASSPHRASE)) : invalid("de controlegetallen verschillen");
    if (auto type = read_key_type(r); !type)
        return fail(type.error());
    auto seed = read_ed25519_seed(r);
    if (!seed)
        return fail(seed.error());
    auto comment = read_comment(r);
    if (!comment)
        return fail(comment.error());
    if (auto padding = check_padding(r.rest()); !padding)
        return fail(padding.error());
    auto secret = make_secret(*seed);
    if (!secret)
        return fail(std::move(secret.error()));
    return OpenSshKey{std::move(*secret), std::move(*comment)};
}

} // namespace

Result<OpenSshKey> parse_openssh_key(std::string_view text, std::optional<std::string_view> passphrase,
                                     std::uint32_t max_kdf_rounds)
{
    auto body = strip_armour(text);
    if (!body)
        return fail(body.error());
    auto blob = decode_base64(body->view());
    if (!blob)
        return fail(blob.error());
    auto env = read_envelope(*blob, max_kdf_rounds);
    if (!env)
        return fail(env.error());
    if (env->cipher->mode == CipherMode::None)
        return read_private_section(env->encrypted, false);
    if (!passphrase)
        return fail(std::string(PASSPHRASE_NEEDED));
    auto plain = decrypt_section(*env, *passphrase);
    if (!plain)
        return fail(plain.error());
    return read_private_section(*plain, true);
}

} // namespace tavro::identity
