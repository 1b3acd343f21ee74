#pragma once
// Identities for the api tests, and the check of a signature by the real
// `ssh-keygen -Y verify`.

#include "common/base64.hpp"
#include "identity/signer.hpp"
#include "support/process.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavro::test {

// A key-file-like identity (secret present) from a fresh random seed.
inline identity::Signer random_key_signer()
{
    identity::Signer signer;
    signer.secret = std::make_unique<identity::Ed25519Secret>();
    if (RAND_bytes(signer.secret->seed.data(), static_cast<int>(signer.secret->seed.size())) != 1)
        throw std::runtime_error("no random seed");
    signer.secret->public_key = identity::ed25519_public_from_seed(signer.secret->seed).value();
    signer.public_key = identity::ed25519_public_blob(signer.secret->public_key);
    signer.comment = "test@tavro";
    return signer;
}

// Whether ssh-keygen accepts `armored` as the "tavro" signature of `message`
// by the key `public_key`; on failure `why` holds ssh-keygen's output.
inline bool sshsig_verifies(std::span<const std::uint8_t> public_key, const std::string& message,
                            const std::string& armored, std::string* why = nullptr)
{
    TempDir dir;
    write_text_file(dir.file("allowed_signers"), "id ssh-ed25519 " + base64_encode(public_key) + "\n");
    write_text_file(dir.file("sig"), armored);
    RunOptions options;
    options.argv = {"ssh-keygen", "-Y", "verify", "-n",           "tavro", "-f", dir.file("allowed_signers"),
                    "-I",         "id", "-s",     dir.file("sig")};
    options.stdin_data = message;
    RunResult r = run(options);
    if (why != nullptr)
        *why = r.out + r.err;
    return r.exit_code == 0;
}

} // namespace tavro::test
