#pragma once
// The tray icon as the application sees it: one menu and one set of
// handlers, shown by whichever back end the desktop offers. A
// StatusNotifierWatcher on the session bus means SNI; without one (or
// without a session bus) the XEmbed tray. The watcher is watched for the
// icon's whole life, and the icon moves when it comes or goes.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/tray/dbus/name_watch.hpp"
#include "gui/tray/icon/icon_look.hpp"
#include "gui/tray/icon/sni_tray.hpp"
#include "gui/tray/icon/tray_handlers.hpp"
#include "gui/tray/icon/tray_icon.hpp"
#include "gui/tray/icon/tray_menu.hpp"
#include "gui/tray/icon/xembed_tray.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::gui::tray {

class TraySwitch final : public TrayIcon {
public:
    // Never fails: the XEmbed tray is there whenever the display is, and
    // create_tray_icon has made sure of that.
    [[nodiscard]] static std::unique_ptr<TraySwitch> create(TrayIconOptions options);
    ~TraySwitch() override = default;

    std::string_view backend() const override;
    bool shown_by_host() const override;

private:
    explicit TraySwitch(TrayIconOptions options);
    void show_first();
    Status show_sni();
    void show_xembed();
    void on_watcher_appeared();
    void on_watcher_vanished();
    void on_sni_failed(const std::string& reason);

    IconLook look_;
    std::vector<TrayMenuItem> items_;
    TrayHandlers handlers_;
    TrayMenu menu_;
    glib::GObjectPtr<GDBusConnection> bus_; // null without a session bus
    std::unique_ptr<SniTray> sni_;
    std::unique_ptr<XEmbedTray> xembed_;
    // Last, so it goes first: no callback may reach a half-gone switch.
    std::optional<NameWatch> watch_;
};

} // namespace tavro::gui::tray
