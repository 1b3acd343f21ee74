#pragma once
// The tray application over GtkApplication: single instance on the session
// bus, the window "main", the page view and the tray icon; what the user's
// clicks and keys do is tray_app.hpp's. Main thread only. It lives until the process ends (the
// process ends without unwinding it), so the callbacks it hands to the tray,
// the window and the page may hold it by reference.

#include "common/result.hpp"
#include "gui/glib/gobject_ptr.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/setup/app_context.hpp"
#include "gui/tray/icon/tray_icon.hpp"
#include "gui/tray/window/main_window.hpp"
#include "pagecommands/call.hpp"
#include "pagecommands/dispatcher.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro::gui {

class PageViewHandle;
class SandboxProbe;

class Application {
public:
    // Opens the display, creates the application and checks for a running
    // instance. The error is the shell's description of what failed.
    [[nodiscard]] static Result<std::unique_ptr<Application>>
    create(AppContext context, std::shared_ptr<pagecommands::AppState> state, std::vector<std::string> args);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application();

    // Runs the event loop; the exit code once it ends. In a second instance
    // it hands over to the running one and returns its answer.
    int run();

    // The window "main", made on first need or right after the tray icon.
    MainWindow& window();
    // Sends an event to every listener of the page; payload is JSON text.
    // taken_in runs once, on this thread, when the page has run its
    // listeners or will not run them.
    void emit(std::string_view event, std::string_view payload_json, std::function<void()> taken_in);
    // Ends the process with the code once the page's writes under way have
    // ended or run out of time (pagecommands::finish_writes), secrets wiped. The main
    // loop stands still until then.
    [[noreturn]] void request_exit(int code);
    // Ends start-up: the message on the error stream, exit code
    // EXIT_START_FAILED.
    [[noreturn]] void abort_start(std::string_view message);

    const std::vector<std::string>& args() const noexcept { return args_; }
    GdkPixbuf* default_window_icon() const noexcept { return default_icon_.get(); }
    // Keeps the icon; a few seconds later, when no tray host shows it, says
    // on the error stream how the window is reached all the same.
    void add_tray_icon(std::unique_ptr<TrayIcon> icon);

private:
    Application(AppContext context, std::shared_ptr<pagecommands::AppState> state,
                std::vector<std::string> args, glib::GObjectPtr<GtkApplication> gtk_app);
    static void on_startup(GApplication*, gpointer self);
    static gboolean on_tray_check(gpointer self);
    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
    void start();
    void create_page(bool sandbox);
    void dispatch(pagecommands::Call call);
    void window_operation(std::string_view operation);

    AppContext context_;
    std::shared_ptr<pagecommands::AppState> state_;
    std::vector<std::string> args_;
    glib::GObjectPtr<GtkApplication> gtk_app_;
    glib::SignalConnection startup_signal_;
    glib::SignalConnection command_line_signal_;
    glib::GObjectPtr<GdkPixbuf> default_icon_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<PageViewHandle> page_;
    std::unique_ptr<TrayIcon> tray_;
    struct EarlyEvent {
        std::string name;
        std::string payload_json;
        std::function<void()> taken_in;
    };
    std::vector<EarlyEvent> early_events_; // before the page view exists
    bool started_ = false;
    std::unique_ptr<SandboxProbe> sandbox_probe_;
    // A start without a display that can only hand over: what it says when
    // the running instance has gone meanwhile.
    std::string handover_failed_text_;
    guint tray_check_ = 0;
};

} // namespace tavro::gui
