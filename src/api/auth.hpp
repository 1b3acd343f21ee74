#pragma once
// Request authentication: a fresh nonce from the service, signed as SSHSIG.

#include "api/api_client.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "signer/signer.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

inline constexpr std::string_view SSHSIG_NAMESPACE = "tavro";
inline constexpr std::string_view SSHSIG_HASH = "sha512";
inline constexpr std::size_t SIGNATURE_LINE_WIDTH = 70;

// The 97 bytes that are signed for a nonce.
std::vector<std::uint8_t> sshsig_signed_data(std::string_view nonce);
// The SSHSIG structure around a signature blob.
std::vector<std::uint8_t> sshsig_blob(std::span<const std::uint8_t> public_key,
                                      std::span<const std::uint8_t> signature_blob);
// The armoured text ("-----BEGIN SSH SIGNATURE-----" ... with a final line feed).
std::string sshsig_armor(std::span<const std::uint8_t> sshsig);

// Signs the signed data with the identity (its secret, or the agent): the signature blob.
[[nodiscard]] Result<std::vector<std::uint8_t>> sign_with_identity(const Signer& signer,
                                                                   std::span<const std::uint8_t> data);

// Fetches a nonce for the identity and returns {"fingerprint","nonce","signature"}.
[[nodiscard]] Result<Json> auth_fields(ApiClient& client);

} // namespace tavro
