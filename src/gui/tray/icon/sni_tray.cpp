#include "gui/tray/icon/sni_tray.hpp"

#include "gui/tray/dbus/interfaces.hpp"

#include <unistd.h>

namespace tavro::gui::tray {

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr MethodCall REGISTER_ITEM{WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME,
                                   "RegisterStatusNotifierItem"};

// org.kde.StatusNotifierItem-<pid>-<n>: the form hosts expect, unique per
// item even when one process shows several over its life.
std::string item_bus_name()
{
    static unsigned counter = 0;
    return std::string(SNI_INTERFACE) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

} // namespace

Result<std::unique_ptr<SniTray>> SniTray::create(GDBusConnection* bus, const IconLook& look,
                                                 const std::vector<TrayMenuItem>& items, TrayMenu& menu,
                                                 const TrayHandlers& handlers, Failed failed)
{
    std::unique_ptr<SniTray> tray(new SniTray(bus, look, items, menu, handlers, std::move(failed)));
    if (auto exported = tray->export_objects(); !exported) {
        return fail(std::move(exported.error()));
    }
    // Owning the name comes last: a watcher may read the item the moment the
    // name appears.
    tray->ownership_.emplace(
        bus, tray->name_, [t = tray.get()] { t->on_name_acquired(); },
        [t = tray.get()] { t->fail_once("de busnaam " + t->name_ + " is niet te krijgen"); });
    return tray;
}

SniTray::SniTray(GDBusConnection* bus, const IconLook& look, const std::vector<TrayMenuItem>& items,
                 TrayMenu& menu, const TrayHandlers& handlers, Failed failed)
    : bus_(glib::GObjectPtr<GDBusConnection>::retain(bus)), name_(item_bus_name()),
      item_(look, MENU_PATH, menu, handlers), menu_(items, handlers), failed_(std::move(failed))
{
}

// Members go in reverse: the registration call is cancelled, the name
// released, then both objects unexported.
SniTray::~SniTray() = default;

Status SniTray::export_objects()
{
    auto item = ObjectExport::create(bus_.get(), ITEM_PATH, status_notifier_item_interface(),
                                     &StatusNotifierItem::VTABLE, &item_);
    if (!item) {
        return fail(std::move(item.error()));
    }
    auto menu = ObjectExport::create(bus_.get(), MENU_PATH, dbusmenu_interface(), &DbusMenu::VTABLE, &menu_);
    if (!menu) {
        return fail(std::move(menu.error()));
    }
    item_export_ = std::move(*item);
    menu_export_ = std::move(*menu);
    return {};
}

void SniTray::on_name_acquired()
{
    registration_.emplace(bus_.get(), REGISTER_ITEM, g_variant_new("(s)", name_.c_str()),
                          [this](const std::string& error) {
                              if (!error.empty()) {
                                  fail_once("de StatusNotifierWatcher weigert het pictogram: " + error);
                                  return;
                              }
                              registered_ = true;
                          });
}

// The callback may drop this object: nothing after it.
void SniTray::fail_once(const std::string& reason)
{
    if (Failed failed = std::exchange(failed_, nullptr)) {
        failed(reason);
    }
}

} // namespace tavro::gui::tray
