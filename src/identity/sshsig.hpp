#pragma once
// The SSHSIG signature of a nonce, as "ssh-keygen -Y sign -n tavro" makes it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::identity {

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

} // namespace tavro::identity
