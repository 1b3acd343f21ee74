#include "gui/tray/application/app_builder.hpp"

#include "gui/testing/start_trace.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

namespace tavro::gui {

namespace {

std::string display_error_text()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "geen beeldscherm gevonden (DISPLAY is niet ingesteld)";
    return "kan het beeldscherm " + std::string(display) + " niet openen";
}

// The bus daemon answers at once; a hung one must not hang the start.
constexpr int NAME_QUERY_TIMEOUT_MS = 2000;

// Whether a tray application runs in this session: its identifier is owned
// on the session bus. Needs no display.
bool instance_running(const std::string& id)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        NAME_QUERY_TIMEOUT_MS, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

} // namespace

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler)
{
    registrations_.second_instance = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::manage(std::shared_ptr<pagecommands::AppState> state)
{
    registrations_.state = std::move(state);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler)
{
    registrations_.invoke = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step)
{
    registrations_.setup = std::move(step);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler)
{
    registrations_.window_event = std::move(handler);
    return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(AppContext context, std::vector<std::string> args)
{
    std::string id(context.config.identity.identifier);
    // Without a display a start can still hand over to the instance that
    // runs in this session (started from a shell without DISPLAY, say): the
    // hand-over is a call on the session bus. It must then not become the
    // running instance itself, whose start-up needs the display.
    bool display = gtk_init_check(nullptr, nullptr);
    if (!display && !instance_running(id))
        return fail(display_error_text());
    trace_mark("gtk-initialised");
    auto flags =
        GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | (display ? 0 : G_APPLICATION_IS_LAUNCHER));
    auto gtk_app = glib::GObjectPtr<GtkApplication>::adopt(gtk_application_new(id.c_str(), flags));
    if (!gtk_app)
        return fail("ongeldige toepassings-id " + id);
    std::unique_ptr<Application> app(
        new Application(std::move(context), std::move(registrations_), std::move(args), std::move(gtk_app)));
    if (!display)
        app->handover_failed_text_ = "Tavro kon niet starten: " + display_error_text();
    // The single-instance check: registering on the session bus finds out
    // whether another instance owns the identifier.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, &error)) {
        std::string message = error ? error->message : "registreren mislukt";
        g_clear_error(&error);
        return fail(message);
    }
    return app;
}

} // namespace tavro::gui
