#pragma once
// The window "main": a plain GtkWindow that holds the web view, created
// hidden from the window record. Every operation here works in the window
// manager's terms (physical pixels, the frame included) and runs on the main
// thread.

#include "gui/glib/owned_widget.hpp"
#include "gui/glib/signal_connection.hpp"
#include "gui/placement/placement.hpp"
#include "gui/setup/app_config.hpp"
#include "gui/tray/window/frame_extents.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::gui {

struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    bool close_prevented = false;
    void prevent_close() noexcept { close_prevented = true; }
};

class MainWindow;
using WindowEventHandler = std::function<void(MainWindow&, WindowEvent&)>;

class MainWindow {
public:
    static std::unique_ptr<MainWindow> create(const WindowConfig& config, WindowEventHandler on_event);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() = default;

    const std::string& label() const noexcept { return label_; }
    GtkWindow* gtk() const noexcept { return GTK_WINDOW(window_.get()); }
    // The window's one child. keyboard_target names, at each focus, the widget
    // inside it that takes the keyboard (the page's view).
    void set_content(GtkWidget* widget, std::function<GtkWidget*()> keyboard_target);

    bool is_visible() const;
    bool is_focused() const;
    void show();
    void hide();
    void unminimize();
    // The window to the front with the keyboard in its content: the window
    // manager's focus alone leaves the keys with the window itself.
    void focus();
    // The frame's size, when the window manager has told it (physical pixels).
    std::optional<Point> outer_size() const;
    // Moves the frame's top-left corner (physical pixels).
    void move_to(Position position);
    // Runs place once when the window is next on screen. Until the window
    // manager has framed and mapped the window, the frame's size may be
    // unknown and a move may be overruled by its own placement; once mapped,
    // it honours a move.
    void place_again_on_map(std::function<void()> place);

    // Keys typed into the window wait here from hold_keys until every hold
    // is released, then go on in the order they were typed. A window comes
    // up with the keyboard before its page can take keys (still loading, or
    // not yet told why it was shown); a key the page gets then is lost, or
    // lands before what the page does on being shown.
    void hold_keys();
    void release_keys();

private:
    MainWindow(GtkWindow* window, const WindowConfig& config, WindowEventHandler on_event);
    FrameExtents known_frame() const;
    void present_now();
    void give_keyboard_to_content();
    int scale() const;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_enable_debugging(GtkWindow* window, gboolean, gpointer);
    static gboolean on_key(GtkWidget*, GdkEvent* event, gpointer self);

    struct FreeEvent {
        void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
    };
    using HeldKey = std::unique_ptr<GdkEvent, FreeEvent>;

    // Before the signals, so that they are disconnected before it goes.
    glib::OwnedWidget window_;
    std::string label_;
    WindowEventHandler on_event_;
    std::function<GtkWidget*()> keyboard_target_;
    bool focus_on_map_ = false;
    bool on_screen_ = false; // mapped by the X server, not only shown by GTK
    mutable std::optional<FrameExtents> last_frame_;
    std::function<void()> place_on_map_;
    unsigned key_holds_ = 0;
    std::vector<HeldKey> held_keys_;
    glib::SignalConnection delete_signal_;
    glib::SignalConnection map_signal_;
    glib::SignalConnection unmap_signal_;
    glib::SignalConnection debugging_signal_;
    glib::SignalConnection key_press_signal_;
    glib::SignalConnection key_release_signal_;
};

} // namespace tavro::gui
