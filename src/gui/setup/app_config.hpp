#pragma once
// The application's fixed description, handed to the shell at start-up: who
// it is and its one window. Nothing here changes at run time.

#include "common/facts.hpp"
#include "gui/placement/placement.hpp"

#include <string_view>

namespace tavro::gui {

struct AppIdentity {
    std::string_view product_name = "Tavro";
    std::string_view version = VERSION;
    std::string_view identifier = "com.hevelmark.tavro";
};

// The label of the one window, which the page's permissions and the shell's
// "show" name it by.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The window "main". Sizes are logical pixels.
struct WindowConfig {
    std::string_view label = MAIN_WINDOW_LABEL;
    std::string_view title = "Tavro";
    int width = MAIN_WINDOW_WIDTH;
    int height = MAIN_WINDOW_HEIGHT;
    int min_width = 360;
    int min_height = 360;
    bool centred = true;
    bool visible = false;
    bool always_on_top = true;
    bool skip_taskbar = true;
    bool decorations = true;
    bool resizable = true;
    std::string_view page = "index.html";
};

struct AppConfig {
    AppIdentity identity;
    WindowConfig window;
};

} // namespace tavro::gui
