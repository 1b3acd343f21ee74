#pragma once
// Request authentication: a fresh nonce from the service, signed as SSHSIG.

#include "api/api_client.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tavro::api {

// Fetches a nonce for the identity and returns {"fingerprint","nonce","signature"}.
[[nodiscard]] Result<Json> auth_fields(ApiClient& client);

} // namespace tavro::api
