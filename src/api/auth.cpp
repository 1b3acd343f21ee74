/*
 * Answers the service's challenge with the client's key. The key's fingerprint goes to
 * "/ssh/challenge" through post_json, and the nonce in the reply is signed as SSHSIG data with the
 * client's signer. The fingerprint, the nonce and the armored signature come back as three fields
 * of one JSON object. This challenge costs one round trip before any request that uses the fields.
 */
#include "api/auth.hpp"

#include "identity/signer.hpp"
#include "identity/sshsig.hpp"

namespace tavro::api {

using identity::key_fingerprint;
using identity::sign_with_identity;
using identity::Signer;
using identity::sshsig_armor;
using identity::sshsig_blob;
using identity::sshsig_signed_data;

namespace {

constexpr std::string_view CHALLENGE_PATH = "/ssh/challenge";
constexpr std::string_view NO_NONCE = "Server gaf geen nonce.";

// The nonce exactly as the service sent it: not trimmed, possibly empty.
Result<std::string> challenge_nonce(ApiClient& client, const std::string& fingerprint)
{
    auto reply = post_json(client, CHALLENGE_PATH, Json{{"fingerprint", fingerprint}});
    if (!reply)
        return fail(std::move(reply.error()));
    if (!reply->is_object())
        return fail(std::string(NO_NONCE));
    auto it = reply->find("nonce");
    // A reply that is not an object, lacks "nonce" or holds a non-string there gets the same
    // message, while an empty string passes.
    if (it == reply->end() || !it->is_string())
        return fail(std::string(NO_NONCE));
    return std::move(it->get_ref<std::string&>());
}

} // namespace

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

} // namespace tavro::api
