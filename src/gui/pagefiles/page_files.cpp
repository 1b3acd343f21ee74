// Placeholder until the embedding is built: nothing is stored.
#include "gui/pagefiles/page_files.hpp"

namespace tavro::gui {

std::optional<std::span<const std::uint8_t>> find_page_file(std::string_view) noexcept { return std::nullopt; }
std::optional<std::vector<std::uint8_t>> page_file_bytes(std::string_view) { return std::nullopt; }
std::span<const StoredPageFile> stored_page_files() noexcept { return {}; }
std::vector<std::string_view> policy_hashes(std::string_view) { return {}; }
std::string content_security_policy(std::string_view) { return {}; }
std::span<const std::uint8_t> app_icon_png() noexcept { return {}; }

} // namespace tavro::gui
