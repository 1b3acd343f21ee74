#include "gui/tray/application/application.hpp"

#include "common/error_line.hpp"
#include "common/facts.hpp"
#include "gui/setup/page_view_library.hpp"
#include "gui/testing/start_trace.hpp"
#include "gui/tray/application/sandbox_probe.hpp"
#include "gui/tray/application/tray_app.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavro::gui {

namespace {

// GApplication would turn the process into a bus-activated service on this
// switch; it is not ours to honour.
constexpr std::string_view GAPPLICATION_SERVICE_SWITCH = "--gapplication-service";

// A tray host takes a new icon within a second or so; the tray may still be
// starting with the desktop.
constexpr guint TRAY_HOST_GRACE_S = 5;
constexpr std::string_view NO_TRAY_HOST_TEXT =
    "geen systeemvak toont het pictogram; 'tavro --show' (of tavro opnieuw starten) toont het venster";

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
    auto bus = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        NAME_QUERY_TIMEOUT_MS, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr)
        g_variant_get(reply, "(b)", &owned);
    return owned;
}

glib::GObjectPtr<GdkPixbuf> pixbuf_of(const std::optional<RgbaImage>& image)
{
    if (!image)
        return {};
    g_autoptr(GBytes) bytes = g_bytes_new(image->pixels.data(), image->pixels.size());
    return glib::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image->width), int(image->height), int(image->width) * 4));
}

// The window's icon in the sizes window managers draw. X limits a window
// property to about a megabyte, and GDK silently drops an icon list that
// does not fit it: the decoded application icon alone may not.
void set_default_window_icons(GdkPixbuf* icon)
{
    constexpr int SIZES[] = {16, 24, 32, 48, 64, 128, 256};
    g_autolist(GdkPixbuf) list = nullptr;
    int largest = std::max(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));
    for (int size : SIZES) {
        if (size <= largest)
            list = g_list_append(list, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
    }
    if (list == nullptr)
        list = g_list_append(list, g_object_ref(icon));
    gtk_window_set_default_icon_list(list);
}

std::vector<std::string> command_line_arguments(GApplicationCommandLine* command_line)
{
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace

Result<std::unique_ptr<Application>> Application::create(AppContext context,
                                                         std::shared_ptr<pagecommands::AppState> state,
                                                         std::vector<std::string> args)
{
    std::string id(context.config.identity.identifier);
    // Without a display a start can still hand over to the instance that
    // runs in this session (started from a terminal without DISPLAY, say): the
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
        new Application(std::move(context), std::move(state), std::move(args), std::move(gtk_app)));
    if (!display)
        app->handover_failed_text_ = "Tavro kon niet starten: " + display_error_text();
    // The single-instance check: registering on the session bus finds out
    // whether another instance owns the identifier.
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(app->gtk_app_.get()), nullptr, &error))
        return fail(error ? std::string(error->message) : std::string("registreren mislukt"));
    return app;
}

Application::Application(AppContext context, std::shared_ptr<pagecommands::AppState> state,
                         std::vector<std::string> args, glib::GObjectPtr<GtkApplication> gtk_app)
    : context_(std::move(context)), state_(std::move(state)), args_(std::move(args)),
      gtk_app_(std::move(gtk_app)), startup_signal_(gtk_app_.get(), "startup", G_CALLBACK(on_startup), this),
      command_line_signal_(gtk_app_.get(), "command-line", G_CALLBACK(on_command_line), this)
{
}

Application::~Application()
{
    if (tray_check_ != 0)
        g_source_remove(tray_check_);
    sandbox_probe_.reset();
    startup_signal_.disconnect();
    command_line_signal_.disconnect();
    tray_.reset();
    page_.reset();
    window_.reset();
}

int Application::run()
{
    std::string program(PROGRAM_NAME);
    std::vector<char*> argv{program.data()};
    for (auto& arg : args_) {
        if (arg != GAPPLICATION_SERVICE_SWITCH)
            argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    bool remote = g_application_get_is_remote(G_APPLICATION(gtk_app_.get()));
    int status = g_application_run(G_APPLICATION(gtk_app_.get()), int(argv.size() - 1), argv.data());
    if (status != 0 && !handover_failed_text_.empty()) {
        std::fprintf(stderr, "%s\n", handover_failed_text_.c_str());
        return EXIT_START_FAILED;
    }
    // The loop ends only through request_exit, which ends the process.
    return remote ? status : 0;
}

MainWindow& Application::window()
{
    // Made on first need, or right after the tray icon at the latest: the
    // icon is what a start should show first.
    if (!window_) {
        window_ = MainWindow::create(context_.config.window, on_window_event);
        trace_mark("window-created");
    }
    return *window_;
}

void Application::emit(std::string_view event, std::string_view payload_json, std::function<void()> taken_in)
{
    if (page_)
        page_->emit(event, payload_json, std::move(taken_in));
    else
        early_events_.push_back({std::string(event), std::string(payload_json), std::move(taken_in)});
}

void Application::abort_start(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    request_exit(EXIT_START_FAILED);
}

void Application::request_exit(int code)
{
    // The process ends here, not through the end of the loop: GTK's shutdown
    // offers every clipboard of the page's view to a clipboard manager and
    // waits for its answer, up to ten seconds. Our own clipboard is left as
    // it is, uncleared, and ends with the process like the view's.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gtk_app_.get())))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr); // the answer to the menu's click
    // An entry being saved still goes out. The user sees the quit at once;
    // the loop stands still meanwhile, so no page command, click or event can
    // start anything new.
    if (window_)
        window_->hide();
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display); // the hidden window and the closed menu
    pagecommands::finish_writes(*state_);
    pagecommands::wipe_secrets(*state_);
    std::fflush(nullptr);
    std::_Exit(code);
}

void Application::add_tray_icon(std::unique_ptr<TrayIcon> icon)
{
    tray_ = std::move(icon);
    if (tray_check_ == 0)
        tray_check_ = g_timeout_add_seconds(TRAY_HOST_GRACE_S, on_tray_check, this);
}

// A desktop without any tray (plain GNOME) shows no icon and says nothing:
// without a word a start would look like nothing at all.
gboolean Application::on_tray_check(gpointer self)
{
    auto* app = static_cast<Application*>(self);
    app->tray_check_ = 0;
    if (app->tray_ && !app->tray_->shown_by_host())
        std::fprintf(stderr, "%.*s%.*s\n", int(ERROR_LINE_PREFIX.size()), ERROR_LINE_PREFIX.data(),
                     int(NO_TRAY_HOST_TEXT.size()), NO_TRAY_HOST_TEXT.data());
    trace_mark("tray-host-checked");
    return G_SOURCE_REMOVE;
}

void Application::on_startup(GApplication* gapp, gpointer self)
{
    auto* app = static_cast<Application*>(self);
    trace_mark("startup");
    // A tray application has no window on screen most of the time; it runs
    // until it is told to quit.
    g_application_hold(gapp);
    app->default_icon_ = pixbuf_of(app->context_.default_icon);
    if (app->default_icon_)
        set_default_window_icons(app->default_icon_.get());
}

int Application::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self)
{
    auto* app = static_cast<Application*>(self);
    if (g_application_command_line_get_is_remote(command_line)) {
        const gchar* cwd = g_application_command_line_get_cwd(command_line);
        on_second_instance(*app, command_line_arguments(command_line), cwd ? cwd : "");
        return 0;
    }
    app->start();
    return 0;
}

void Application::start()
{
    if (started_)
        return;
    started_ = true;
    if (auto status = setup_app(*this); !status)
        abort_start("Tavro kon niet starten: instellen mislukt: " + status.error());
    trace_mark("set-up");
    // The icon first, so the tray shows at once. The page view costs far
    // more and blocks the loop while it is made: it follows once the sandbox
    // probe is back, the loop having served the tray's registration meanwhile,
    // and loads the page hidden.
    sandbox_probe_ = SandboxProbe::start([this](bool sandbox) { create_page(sandbox); });
}

} // namespace tavro::gui
