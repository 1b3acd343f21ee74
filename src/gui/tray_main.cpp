// The tray application's entry, called by the executable on the tray path.
// The order of the registrations is the program's: single instance, state,
// command handler, set-up step, window events; then the context (on its own
// thread), the application, and the event loop.

#include "app/dispatcher.hpp"
#include "gui/app/app_builder.hpp"
#include "gui/app/context_thread.hpp"
#include "gui/app/inspector_environment.hpp"
#include "gui/app/session_bus_address.hpp"
#include "gui/app/start_trace.hpp"
#include "gui/app/tray_app.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tavro::gui {

namespace {

void prepare_process()
{
    clean_inspector_environment();
    if (forget_unreachable_session_bus())
        std::fprintf(stderr,
                     "tavro: de sessiebus uit DBUS_SESSION_BUS_ADDRESS is niet bereikbaar; Tavro gaat "
                     "verder zonder dat adres\n");
    // X11 only: a Wayland client may not place its window or read the cursor.
    gdk_set_allowed_backends("x11");
    // The window draws with cairo (the page renders in software): GDK's probe
    // for OpenGL would load Mesa and LLVM at start-up for nothing.
    g_setenv("GDK_GL", "disable", FALSE);
}

AppBuilder registrations(const std::shared_ptr<app::AppState>& state)
{
    AppBuilder builder;
    builder.single_instance(on_second_instance)
        .manage(state)
        .invoke_handler(app::invoke_handler)
        .setup(setup_app)
        .on_window_event(on_window_event);
    return builder;
}

int start_failed(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    return EXIT_START_FAILED;
}

// Ends the process without waiting for the workers of asynchronous commands
// or running destructors under their feet; the caller wipes secrets first.
[[noreturn]] void end_process(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

int run_tray_app(int argc, char** argv)
{
    trace_mark("entry");
    prepare_process();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto state = app::make_app_state();
    AppBuilder builder = registrations(state);
    auto context = build_context_on_thread(embedded_page_file_record());
    if (!context)
        return start_failed(context.error().message);
    trace_mark("context-built");
    g_set_prgname(context->package.short_name.c_str());
    g_set_application_name(context->package.name.c_str());
    auto app = builder.build(std::move(*context), std::move(args));
    if (!app)
        return start_failed("Tavro kon niet starten: " + app.error());
    trace_mark("application-built");
    int code = (*app)->run();
    // A running instance ends within the loop (Application::request_exit);
    // this is a second start that handed over, or a loop that ended some
    // other way: nothing of the session may outlive it either.
    app::wipe_secrets(*state);
    end_process(code);
}

} // namespace

} // namespace tavro::gui

extern "C" __attribute__((visibility("default"))) int tavro_tray_main(int argc, char** argv)
{
    return tavro::gui::run_tray_app(argc, argv);
}
