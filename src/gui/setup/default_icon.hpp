#pragma once
#include "gui/setup/app_context.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace tavro::gui {

// Decodes the embedded PNG into RGBA rows; none when it cannot (no error is
// reported: the tray set-up notices the missing icon). Safe off the main thread.
std::optional<RgbaImage> decode_default_icon(std::span<const std::uint8_t> png);

} // namespace tavro::gui
