#pragma once
// The four page files, stored Brotli-compressed inside the tray library at
// build time, with the policy hash of app.js. A lookup is one hash and one
// comparison, and allocates nothing; only the decompression allocates.

#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {

struct StoredPageFile {
    std::string_view key;                 // "/index.html", "/app.js", "/style.css", "/icon.png"
    std::span<const std::uint8_t> stored; // a Brotli stream
};

// The stored bytes for key, or none when the key is not stored.
std::optional<std::span<const std::uint8_t>> find_page_file(std::string_view key) noexcept;

// The served bytes for key, decompressed anew; none when the key is not stored.
std::optional<std::vector<std::uint8_t>> page_file_bytes(std::string_view key);

// Every stored file, in table order.
std::span<const StoredPageFile> stored_page_files() noexcept;

// The policy hashes of a page: the global list (the hash source of /app.js,
// "'sha256-...'", 53 characters) followed by the page's own (none so far).
std::vector<std::string_view> policy_hashes(std::string_view page_key);

// The content security policy of an HTML page: the configured policy with the
// page's script hashes added to script-src.
std::string content_security_policy(std::string_view page_key);

// The application icon (PNG bytes) that the build embeds from icons/.
std::span<const std::uint8_t> app_icon_png() noexcept;

} // namespace tavro::gui
