/*
 * AppBuilder gathers the tray's handlers and shared state into registrations_ through chained
 * setters, each replacing what an earlier call of the same setter gave. build then starts GTK,
 * creates the GtkApplication under the configured identifier, and hands the context,
 * registrations, arguments and GTK application to a new Application. Because build hands
 * registrations_ over, every setter call belongs before it. Registering on the session bus is the
 * last step, so a failure there drops the whole Application.
 */
#include "gui/app/app_builder.hpp"

#include "gui/app/start_trace.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

namespace tavro::gui {

namespace {

// Separates an unset or empty DISPLAY from one that cannot be opened; DISPLAY=":1" gives "kan het
// beeldscherm :1 niet openen".
std::string display_error_text()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "geen beeldscherm gevonden (DISPLAY is niet ingesteld)";
    return "kan het beeldscherm " + std::string(display) + " niet openen";
}

} // namespace

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler)
{
    registrations_.second_instance = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::manage(std::shared_ptr<app::AppState> state)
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
    // gtk_init_check returns false instead of ending the process when there is no display, so this
    // becomes an error result.
    if (!gtk_init_check(nullptr, nullptr))
        return fail(display_error_text());
    trace_mark("gtk-initialised");
    std::string id(context.config.identity.identifier);
    auto gtk_app = glib::GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    // gtk_application_new gives null for an identifier that is not a valid application id.
    if (!gtk_app)
        return fail("ongeldige toepassings-id " + id);
    std::unique_ptr<Application> app(
        new Application(std::move(context), std::move(registrations_), std::move(args), std::move(gtk_app)));
    // The single-instance check: registering on the session bus finds out
    // whether another instance owns the identifier.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, &error)) {
        // The error may be left null, hence the fallback text.
        std::string message = error ? error->message : "registreren mislukt";
        g_clear_error(&error);
        return fail(message);
    }
    return app;
}

} // namespace tavro::gui
