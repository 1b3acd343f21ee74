// The tray application's entry, called by the executable on the tray path:
// the state, then the context (on its own thread), the application, and the
// event loop. The application is built knowing its handlers (tray_app.hpp,
// pagecommands::invoke_handler): the single-instance hand-over, the page's
// command calls, the set-up step and the window's events.

#include "common/error_line.hpp"
#include "gui/testing/start_trace.hpp"
#include "gui/tray/application/application.hpp"
#include "gui/tray/application/context_thread.hpp"
#include "gui/tray/dbus/session_bus.hpp"
#include "pagecommands/dispatcher.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tavro::gui {

namespace {

// Switches in the environment that would open the page or the window to an
// inspector: WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER (a
// remote inspector on the page) and GTK_DEBUG (its "interactive" flag opens
// the GTK Inspector, which can turn on the view's developer tools). Every
// build removes them at start-up, before anything else reads the
// environment; WebDriver automation has a switch of its own, in builds for
// tests only (testing/automation.hpp). The Inspector's key binding is
// refused by the window itself (tray/window/main_window.cpp).
void clean_inspector_environment()
{
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    unsetenv("GTK_DEBUG");
}

constexpr const char* SESSION_BUS_VARIABLE = "DBUS_SESSION_BUS_ADDRESS";
// A bus daemon answers within milliseconds; one that has not answered after
// this long has stopped.
constexpr std::chrono::seconds SESSION_BUS_LIMIT{3};
// An address that GLib, libdbus and WebKit's bus proxy all fail on at once,
// without looking for a bus elsewhere.
constexpr const char* NO_SESSION_BUS = "disabled:";

void say(const std::string& line)
{
    std::fprintf(stderr, "%.*s%s\n", int(ERROR_LINE_PREFIX.size()), ERROR_LINE_PREFIX.data(), line.c_str());
}

// The session bus that the whole process will use, settled before any thread
// could read the environment.
//
// WebKit's sandbox gives each web process the session bus through a proxy
// that it binds in at the bus's address; an address that names no bus (a
// terminal multiplexer that outlived its login keeps a stale one) makes the
// proxy fail, and WebKit then ends this process from within. Such an address
// is dropped, and the bus that GLib's own fallbacks find is tried instead.
//
// A bus that takes the connection and does not answer (a stopped daemon)
// would hold the start for good: GLib's handshake has no time limit, and
// single instance, the tray and WebKit all wait on it. It is most likely also
// the bus that the fallbacks would find (the runtime folder's bus of a
// systemd session), so the process goes on without a bus at all: one
// instance per start, the XEmbed icon, and web processes whose bus proxy
// reaches nothing.
void settle_session_bus()
{
    bool named = std::getenv(SESSION_BUS_VARIABLE) != nullptr;
    tray::SessionBus bus = tray::connect_session_bus(SESSION_BUS_LIMIT);
    if (bus == tray::SessionBus::refused && named) {
        unsetenv(SESSION_BUS_VARIABLE);
        say("de sessiebus uit DBUS_SESSION_BUS_ADDRESS is niet bereikbaar; Tavro gaat verder zonder dat "
            "adres");
        named = false;
        bus = tray::connect_session_bus(SESSION_BUS_LIMIT);
    }
    if (bus == tray::SessionBus::silent) {
        setenv(SESSION_BUS_VARIABLE, NO_SESSION_BUS, 1);
        say(std::string("de sessiebus") + (named ? " uit DBUS_SESSION_BUS_ADDRESS" : "") +
            " antwoordt niet binnen " + std::to_string(SESSION_BUS_LIMIT.count()) +
            " s; Tavro gaat verder zonder sessiebus");
    }
}

void prepare_process()
{
    clean_inspector_environment();
    settle_session_bus();
    // X11 only: a Wayland client may not place its window or read the cursor.
    gdk_set_allowed_backends("x11");
    // The window draws with cairo (the page renders in software): GDK's probe
    // for OpenGL would load Mesa and LLVM at start-up for nothing.
    g_setenv("GDK_GL", "disable", FALSE);
    // The page view never composites on the GPU (page_view.cpp). WebKit's
    // DMA-BUF renderer is what hands GPU-drawn frames to the window; left on,
    // WebKit tries GDK's OpenGL for it, finds it off and warns that it turned
    // hardware acceleration off.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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
    auto state = pagecommands::make_app_state();
    auto context = build_context_on_thread(embedded_page_file_record());
    if (!context)
        return start_failed(context.error().message);
    trace_mark("context-built");
    g_set_prgname(context->package.short_name.c_str());
    g_set_application_name(context->package.name.c_str());
    auto app = Application::create(std::move(*context), state, std::move(args));
    if (!app)
        return start_failed("Tavro kon niet starten: " + app.error());
    trace_mark("application-built");
    int code = (*app)->run();
    // A running instance ends within the loop (Application::request_exit);
    // this is a second start that handed over, or a loop that ended some
    // other way: nothing of the session may outlive it either.
    pagecommands::wipe_secrets(*state);
    end_process(code);
}

} // namespace

} // namespace tavro::gui

extern "C" __attribute__((visibility("default"))) int tavro_tray_main(int argc, char** argv)
{
    return tavro::gui::run_tray_app(argc, argv);
}
