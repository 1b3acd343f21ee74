#include "gui/view/origin.hpp"

namespace tavro::gui {

namespace {

constexpr std::string_view ORIGIN = "tavro://localhost";

} // namespace

bool is_own_origin(std::string_view uri)
{
    if (!uri.starts_with(ORIGIN))
        return false;
    std::string_view rest = uri.substr(ORIGIN.size());
    return rest.empty() || rest.front() == '/';
}

} // namespace tavro::gui
