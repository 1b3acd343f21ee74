#pragma once
// The tray icon with its menu, behind one interface with two back ends: a
// StatusNotifierItem on the session bus while a StatusNotifierWatcher is
// present, the XEmbed tray (GtkStatusIcon) otherwise, switching when the
// watcher comes or goes. Main thread only.

#include "common/result.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gui {

struct TrayMenuItem {
    std::string id;
    std::string label;
};

// An event of the icon as the back end saw it. Positions and sizes are
// physical screen pixels.
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class State { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    State state = State::up;
    double x = 0, y = 0, width = 0, height = 0; // the icon's rectangle (SNI: the point, size 0)
};

struct TrayIconOptions {
    std::string id;             // "tavro"
    std::string tooltip;        // "Tavro"
    GdkPixbuf* image = nullptr; // borrowed; the icon keeps its own reference
    std::vector<TrayMenuItem> menu;
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(std::string_view id)> on_menu_item;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Which back end shows the icon now: "sni" or "xembed" (for tests and logs).
    virtual std::string_view backend() const = 0;
    // Whether a tray host shows the icon now: a StatusNotifierWatcher has
    // taken the item, or an XEmbed tray has embedded it.
    virtual bool shown_by_host() const = 0;
};

// Creates the icon; it lives until the returned object is destroyed. The
// menu opens on the right button and never on a left click.
[[nodiscard]] Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options);

} // namespace tavro::gui
