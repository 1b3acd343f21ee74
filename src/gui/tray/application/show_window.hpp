#pragma once
// Bringing the window "main" up: placed beside the tray icon or at the
// cursor, shown, restored, focused, and the page told why. Best effort: no
// error leaves these functions.

#include "gui/placement/placement.hpp"

#include <optional>
#include <string_view>

namespace tavro::gui {

class Application;
class MainWindow;

inline constexpr std::string_view EVENT_OPEN = "tavro-open";
inline constexpr std::string_view EVENT_NEW = "tavro-new";
inline constexpr std::string_view EVENT_SETTINGS = "tavro-settings";

// No event name means EVENT_OPEN.
void show_window(Application& app, std::optional<std::string_view> event, const WindowAnchor& anchor);

// Moves the window to where the anchor puts it, or leaves it where it is
// when the cursor or every monitor is out of reach.
void place_window(MainWindow& window, const WindowAnchor& anchor);

} // namespace tavro::gui
