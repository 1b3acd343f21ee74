// The page-file provider's reads: in the tray library for the context, and
// in the page view's library, which serves the files.
#include "gui/app/app_context.hpp"

namespace tavro::gui {

bool PageFileProvider::has(std::string_view key) const noexcept
{
    return find_page_file(key).has_value();
}

std::optional<std::vector<std::uint8_t>> PageFileProvider::get(std::string_view key) const
{
    return page_file_bytes(key);
}

} // namespace tavro::gui
