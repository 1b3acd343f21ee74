#include "api/auth.hpp"

#include "common/base64.hpp"
#include "wire/agent.hpp"
#include "wire/wire_reader.hpp"
#include "wire/wire_writer.hpp"

#include <openssl/sha.h>


namespace tavro {

namespace {

constexpr std::string_view SSHSIG_MAGIC = "SSHSIG";
constexpr std::uint32_t SSHSIG_VERSION = 1;
constexpr std::string_view SSHSIG_RESERVED = "";
constexpr std::string_view ARMOR_BEGIN = "-----BEGIN SSH SIGNATURE-----\n";
constexpr std::string_view ARMOR_END = "-----END SSH SIGNATURE-----\n";
constexpr std::uint32_t AGENT_SIGN_FLAGS = 0;

constexpr std::string_view CHALLENGE_PATH = "/ssh/challenge";
constexpr std::string_view NO_NONCE = "Server gaf geen nonce.";
constexpr std::string_view AGENT_REFUSED =
    "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).";

std::vector<std::uint8_t> key_signature_blob(const Ed25519Secret& secret, std::span<const std::uint8_t> data)
{
    auto signature = ed25519_sign(secret, data);
    WireWriter w;
    w.put_string(SSH_ED25519);
    w.put_string(std::span<const std::uint8_t>(signature));
    return w.take();
}

// The agent's signature string is passed on as it comes: the service checks it.
Result<std::vector<std::uint8_t>> agent_signature_blob(std::span<const std::uint8_t> public_key,
                                                       std::span<const std::uint8_t> data)
{
    WireWriter payload;
    payload.put_string(public_key);
    payload.put_string(data);
    payload.put_u32(AGENT_SIGN_FLAGS);
    auto reply = agent_request(SSH_AGENTC_SIGN_REQUEST, payload.data(), AGENT_SIGN_TIMEOUT);
    if (!reply)
        return fail(std::move(reply.error()));
    WireReader reader(*reply);
    auto type = reader.read_u8();
    if (!type)
        return fail(std::move(type.error()));
    if (*type != SSH_AGENT_SIGN_RESPONSE)
        return fail(std::string(AGENT_REFUSED));
    auto blob = reader.read_string();
    if (!blob)
        return fail(std::move(blob.error()));
    return std::vector<std::uint8_t>(blob->begin(), blob->end());
}

// The nonce exactly as the service sent it: not trimmed, possibly empty.
Result<std::string> challenge_nonce(ApiClient& client, const std::string& fingerprint)
{
    auto reply = post_json(client, CHALLENGE_PATH, Json{{"fingerprint", fingerprint}});
    if (!reply)
        return fail(std::move(reply.error()));
    if (!reply->is_object())
        return fail(std::string(NO_NONCE));
    auto it = reply->find("nonce");
    if (it == reply->end() || !it->is_string())
        return fail(std::string(NO_NONCE));
    return std::move(it->get_ref<std::string&>());
}

} // namespace

std::vector<std::uint8_t> sshsig_signed_data(std::string_view nonce)
{
    std::array<std::uint8_t, SHA512_DIGEST_LENGTH> digest{};
    SHA512(reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), digest.data());
    WireWriter w;
    w.put_raw(SSHSIG_MAGIC);
    w.put_string(SSHSIG_NAMESPACE);
    w.put_string(SSHSIG_RESERVED);
    w.put_string(SSHSIG_HASH);
    w.put_string(std::span<const std::uint8_t>(digest));
    return w.take();
}

std::vector<std::uint8_t> sshsig_blob(std::span<const std::uint8_t> public_key,
                                      std::span<const std::uint8_t> signature_blob)
{
    WireWriter w;
    w.put_raw(SSHSIG_MAGIC);
    w.put_u32(SSHSIG_VERSION);
    w.put_string(public_key);
    w.put_string(SSHSIG_NAMESPACE);
    w.put_string(SSHSIG_RESERVED);
    w.put_string(SSHSIG_HASH);
    w.put_string(signature_blob);
    return w.take();
}

std::string sshsig_armor(std::span<const std::uint8_t> sshsig)
{
    std::string base64 = base64_encode(sshsig);
    std::string out(ARMOR_BEGIN);
    for (std::size_t pos = 0; pos < base64.size(); pos += SIGNATURE_LINE_WIDTH) {
        out.append(base64, pos, SIGNATURE_LINE_WIDTH);
        out.push_back('\n');
    }
    out.append(ARMOR_END);
    return out;
}

Result<std::vector<std::uint8_t>> sign_with_identity(const Signer& signer, std::span<const std::uint8_t> data)
{
    if (signer.secret)
        return key_signature_blob(*signer.secret, data);
    return agent_signature_blob(signer.public_key, data);
}

Result<Json> auth_fields(ApiClient& client)
{
    const Signer& signer = client.signer();
    std::string fingerprint = key_fingerprint(signer.public_key);
    auto nonce = challenge_nonce(client, fingerprint);
    if (!nonce)
        return fail(std::move(nonce.error()));
    auto signature = sign_with_identity(signer, sshsig_signed_data(*nonce));
    if (!signature)
        return fail(std::move(signature.error()));
    std::string armored = sshsig_armor(sshsig_blob(signer.public_key, *signature));
    return Json{{"fingerprint", std::move(fingerprint)},
                {"nonce", std::move(*nonce)},
                {"signature", std::move(armored)}};
}

} // namespace tavro
