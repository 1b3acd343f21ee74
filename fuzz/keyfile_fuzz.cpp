// The key file reader over arbitrary text, with a fixed passphrase and a low
// bound on the key derivation rounds so that a protected input stays quick.
// fuzz-libs: tavro_identity tavro_platform tavro_common

#include "identity/openssh_key.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
constexpr std::uint32_t FUZZ_MAX_KDF_ROUNDS = 2;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto key = tavro::identity::parse_openssh_key(text, std::string_view("fuzz"), FUZZ_MAX_KDF_ROUNDS);
    if (key && !key->secret)
        __builtin_trap(); // a loaded key always carries its secret
    return 0;
}
