#pragma once
// The application's fixed description, handed to the shell at start-up: who
// it is and its one window. Nothing here changes at run time.

#include <string_view>

namespace tavro::gui {

struct AppIdentity {
    std::string_view product_name = "Tavro";
    std::string_view version = "0.1.2";
    std::string_view identifier = "com.hevelmark.tavro";
};

// The window "main". Sizes are logical pixels.
struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Tavro";
    int width = 440;
    int height = 540;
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
