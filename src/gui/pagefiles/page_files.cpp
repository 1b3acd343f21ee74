#include "gui/pagefiles/page_files.hpp"

#include "gui/pagefiles/brotli_decode.hpp"
#include "gui/pagefiles/embedded.hpp"
#include "gui/pagefiles/page_key_hash.hpp"

namespace tavro::gui {

namespace {

// The page's policy: only the application's own origin, images also as data
// URLs; no frames, plugins, <base> or form submission at all, since the page
// needs none and each is a way out of the origin.
constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
// Hash sources go right after this, inside the script-src directive.
constexpr std::string_view SCRIPT_SOURCES = "script-src 'self'";

std::optional<std::size_t> find_slot(std::string_view key) noexcept
{
    const std::size_t slot = page_key_slot(key, embedded::hash_seed, embedded::slot_count);
    if (embedded::files[slot].key != key)
        return std::nullopt;
    return slot;
}

} // namespace

std::optional<std::span<const std::uint8_t>> find_page_file(std::string_view key) noexcept
{
    const auto slot = find_slot(key);
    if (!slot)
        return std::nullopt;
    return embedded::files[*slot].stored;
}

std::optional<std::vector<std::uint8_t>> page_file_bytes(std::string_view key)
{
    const auto slot = find_slot(key);
    if (!slot)
        return std::nullopt;
    auto bytes = brotli_decode(embedded::files[*slot].stored, embedded::served_sizes[*slot]);
    if (!bytes)
        return std::nullopt; // cannot happen with what the build stored; serve nothing rather than junk
    return std::move(*bytes);
}

std::span<const StoredPageFile> stored_page_files() noexcept
{
    return embedded::files;
}

std::vector<std::string_view> policy_hashes(std::string_view)
{
    // The global list (the script) alone: no page has hashes of its own.
    return {embedded::script_hash_source};
}

std::string content_security_policy(std::string_view page_key)
{
    std::string policy(CONTENT_SECURITY_POLICY);
    std::size_t at = policy.find(SCRIPT_SOURCES) + SCRIPT_SOURCES.size();
    for (const std::string_view hash : policy_hashes(page_key)) {
        policy.insert(at, " ");
        policy.insert(at + 1, hash);
        at += 1 + hash.size();
    }
    return policy;
}

std::span<const std::uint8_t> app_icon_png() noexcept
{
    return embedded::app_icon;
}

} // namespace tavro::gui
