#include "gui/tray/icon/tray_switch.hpp"

#include "common/error_line.hpp"

#include <cstdio>

namespace tavro::gui::tray {

namespace {

// An SNI item that fails after the start is reported here; the icon stays
// where it was, or moves to the XEmbed tray.
void report(const std::string& problem)
{
    std::fprintf(stderr, "%.*ssysteemvakpictogram: %s\n", static_cast<int>(ERROR_LINE_PREFIX.size()),
                 ERROR_LINE_PREFIX.data(), problem.c_str());
}

// The bus daemon answers at once; a hung one must not hang the start.
constexpr int NAME_QUERY_TIMEOUT_MS = 2000;

glib::GObjectPtr<GDBusConnection> session_bus()
{
    return glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

bool has_owner(GDBusConnection* bus, const char* name)
{
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, NAME_QUERY_TIMEOUT_MS,
        nullptr, nullptr);
    if (!reply) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned;
}

} // namespace

std::unique_ptr<TraySwitch> TraySwitch::create(TrayIconOptions options)
{
    std::unique_ptr<TraySwitch> tray(new TraySwitch(std::move(options)));
    tray->show_first();
    if (tray->bus_) {
        TraySwitch* self = tray.get();
        tray->watch_.emplace(
            self->bus_.get(), WATCHER_NAME, [self](const std::string&) { self->on_watcher_appeared(); },
            [self] { self->on_watcher_vanished(); });
    }
    return tray;
}

TraySwitch::TraySwitch(TrayIconOptions options)
    : look_{std::move(options.id), std::move(options.tooltip),
            glib::GObjectPtr<GdkPixbuf>::retain(options.image)},
      items_(std::move(options.menu)),
      handlers_{std::move(options.on_icon_event), std::move(options.on_menu_item)}, menu_(items_, handlers_),
      bus_(session_bus())
{
}

std::string_view TraySwitch::backend() const
{
    return sni_ ? "sni" : "xembed";
}

bool TraySwitch::shown_by_host() const
{
    return sni_ ? sni_->registered() : xembed_ && xembed_->embedded();
}

// An SNI item that cannot be shown at the start falls back on the XEmbed tray
// without a word: the icon is there all the same.
void TraySwitch::show_first()
{
    if (bus_ && has_owner(bus_.get(), WATCHER_NAME) && show_sni()) {
        return;
    }
    show_xembed();
}

Status TraySwitch::show_sni()
{
    auto sni = SniTray::create(bus_.get(), look_, items_, menu_, handlers_,
                               [this](const std::string& reason) { on_sni_failed(reason); });
    if (!sni) {
        return fail(std::move(sni.error()));
    }
    sni_ = std::move(*sni);
    xembed_.reset();
    return {};
}

void TraySwitch::show_xembed()
{
    xembed_ = XEmbedTray::create(look_, menu_, handlers_);
    sni_.reset();
}

// A watcher that replaces another comes as a vanish and then an appearance,
// so a new watcher always gets a new item and a fresh registration.
void TraySwitch::on_watcher_appeared()
{
    if (!sni_) {
        if (auto shown = show_sni(); !shown) {
            report(shown.error());
        }
    }
}

void TraySwitch::on_watcher_vanished()
{
    if (sni_) {
        show_xembed();
    }
}

// Called from within the SNI back end, which the switch drops: nothing may
// follow that touches it.
void TraySwitch::on_sni_failed(const std::string& reason)
{
    report(reason);
    show_xembed();
}

} // namespace tavro::gui::tray
