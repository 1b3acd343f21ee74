#pragma once
// The icon as a StatusNotifierItem on the session bus: the item and its
// dbusmenu exported under a well-known name of our own, that name then
// registered with the StatusNotifierWatcher. A registration that fails (the
// name taken, the watcher refusing) is reported once; the icon is then not
// shown anywhere until the caller does something about it.

#include "gui/glib/gobject_ptr.hpp"
#include "gui/tray/dbus/name_ownership.hpp"
#include "gui/tray/dbus/object_export.hpp"
#include "gui/tray/dbus/pending_call.hpp"
#include "gui/tray/icon/dbus_menu.hpp"
#include "gui/tray/icon/icon_look.hpp"
#include "gui/tray/icon/status_notifier_item.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::gui::tray {

inline constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

class SniTray {
public:
    using Failed = std::function<void(const std::string& reason)>;

    [[nodiscard]] static Result<std::unique_ptr<SniTray>> create(GDBusConnection* bus, const IconLook& look,
                                                                 const std::vector<TrayMenuItem>& items,
                                                                 TrayMenu& menu, const TrayHandlers& handlers,
                                                                 Failed failed);
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;
    ~SniTray();

    // Whether the watcher has accepted the item.
    bool registered() const noexcept { return registered_; }

private:
    SniTray(GDBusConnection* bus, const IconLook& look, const std::vector<TrayMenuItem>& items,
            TrayMenu& menu, const TrayHandlers& handlers, Failed failed);
    Status export_objects();
    void on_name_acquired();
    void fail_once(const std::string& reason);

    glib::GObjectPtr<GDBusConnection> bus_;
    std::string name_;
    StatusNotifierItem item_;
    DbusMenu menu_;
    Failed failed_;
    ObjectExport item_export_;
    ObjectExport menu_export_;
    std::optional<NameOwnership> ownership_;
    std::optional<PendingCall> registration_;
    bool registered_ = false;
};

} // namespace tavro::gui::tray
