#include "gui/tray/window/main_window.hpp"

#include "gui/tray/screen/screen.hpp"
#include "gui/tray/window/frame_extents.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tavro::gui {

namespace {

void apply_config(GtkWindow* window, const WindowConfig& config)
{
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.centred)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, config.resizable);
}

} // namespace

std::unique_ptr<MainWindow> MainWindow::create(const WindowConfig& config, WindowEventHandler on_event)
{
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_config(window, config);
    std::unique_ptr<MainWindow> main(new MainWindow(window, config, std::move(on_event)));
    // Realized now, so that the window manager can tell the frame's size
    // before the first show and placement counts the frame in from the start.
    gtk_widget_realize(GTK_WIDGET(window));
    request_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)));
    return main;
}

MainWindow::MainWindow(GtkWindow* window, const WindowConfig& config, WindowEventHandler on_event)
    : window_(GTK_WIDGET(window)), label_(config.label), on_event_(std::move(on_event)),
      delete_signal_(window, "delete-event", G_CALLBACK(on_delete), this),
      map_signal_(window, "map-event", G_CALLBACK(on_map), this),
      unmap_signal_(window, "unmap-event", G_CALLBACK(on_unmap), this),
      debugging_signal_(window, "enable-debugging", G_CALLBACK(on_enable_debugging), nullptr),
      key_press_signal_(window, "key-press-event", G_CALLBACK(on_key), this),
      key_release_signal_(window, "key-release-event", G_CALLBACK(on_key), this)
{
}

void MainWindow::set_content(GtkWidget* widget, std::function<GtkWidget*()> keyboard_target)
{
    gtk_container_add(GTK_CONTAINER(window_.get()), widget);
    gtk_widget_show(widget);
    keyboard_target_ = std::move(keyboard_target);
    // GTK picks a focus widget only when a window is first mapped: content
    // that arrives in a window already shown (shown at start, before the page
    // existed) would never get the keys.
    give_keyboard_to_content();
}

bool MainWindow::is_visible() const
{
    return gtk_widget_get_visible(window_.get());
}

bool MainWindow::is_focused() const
{
    return gtk_window_is_active(gtk());
}

void MainWindow::show()
{
    gtk_widget_show(window_.get());
}

void MainWindow::hide()
{
    focus_on_map_ = false;
    place_on_map_ = nullptr;
    known_frame();
    on_screen_ = false;
    gtk_widget_hide(window_.get());
}

void MainWindow::unminimize()
{
    gtk_window_deiconify(gtk());
}

void MainWindow::focus()
{
    give_keyboard_to_content();
    if (on_screen_) {
        present_now();
        return;
    }
    // The window manager ignores a focus request for a window it has not
    // mapped yet (openbox, for windows left out of the taskbar): ask again
    // once the window is on screen.
    focus_on_map_ = true;
}

std::optional<Point> MainWindow::outer_size() const
{
    int width = 0, height = 0;
    gtk_window_get_size(gtk(), &width, &height);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    int s = scale();
    FrameExtents frame = known_frame();
    return Point{double(width) * s + frame.left + frame.right, double(height) * s + frame.top + frame.bottom};
}

void MainWindow::place_again_on_map(std::function<void()> place)
{
    place_on_map_ = std::move(place);
}

void MainWindow::move_to(Position position)
{
    int s = scale();
    int x = logical(position.x, s), y = logical(position.y, s);
    // After a hide, a window manager keeps the old place unless the X window
    // itself is moved too; GTK's own move alone is ignored then.
    gtk_widget_realize(window_.get());
    gdk_window_move(gtk_widget_get_window(window_.get()), x, y);
    gtk_window_move(gtk(), x, y);
}

FrameExtents MainWindow::known_frame() const
{
    // A window manager resets the extents when the window is withdrawn (a
    // hide); the frame stays the same, so the last ones told on screen count.
    if (on_screen_ || !last_frame_) {
        if (auto extents = frame_extents(gtk_widget_get_window(window_.get())))
            last_frame_ = *extents;
    }
    return last_frame_.value_or(FrameExtents{});
}

void MainWindow::present_now()
{
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    guint32 time = GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(gtk(), time);
}

void MainWindow::give_keyboard_to_content()
{
    GtkWidget* target = keyboard_target_ ? keyboard_target_() : nullptr;
    if (target != nullptr && !gtk_widget_has_focus(target))
        gtk_widget_grab_focus(target);
}

int MainWindow::scale() const
{
    return std::max(1, gtk_widget_get_scale_factor(window_.get()));
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* main = static_cast<MainWindow*>(self);
    WindowEvent event{WindowEvent::Kind::close_requested};
    main->on_event_(*main, event);
    return event.close_prevented;
}

gboolean MainWindow::on_map(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* main = static_cast<MainWindow*>(self);
    main->on_screen_ = true;
    main->known_frame();
    if (auto place_again = std::exchange(main->place_on_map_, nullptr))
        place_again();
    if (main->focus_on_map_) {
        main->focus_on_map_ = false;
        main->present_now();
    }
    return FALSE;
}

// The GTK Inspector's key binding (Ctrl+Shift+I or D, when the user's GTK
// settings enable it) would open an inspector on this window and its view.
gboolean MainWindow::on_enable_debugging(GtkWindow* window, gboolean, gpointer)
{
    g_signal_stop_emission_by_name(window, "enable-debugging");
    return TRUE;
}

void MainWindow::hold_keys()
{
    ++key_holds_;
}

void MainWindow::release_keys()
{
    if (key_holds_ == 0 || --key_holds_ > 0)
        return;
    // Each goes the way a typed key goes, from the window to the widget with
    // the keyboard, now that nothing holds it.
    for (auto& key : std::exchange(held_keys_, {}))
        gtk_main_do_event(key.get());
}

// A key reaches the window before the widget inside it that has the keyboard.
gboolean MainWindow::on_key(GtkWidget*, GdkEvent* event, gpointer self)
{
    auto* main = static_cast<MainWindow*>(self);
    if (main->key_holds_ == 0)
        return FALSE;
    main->held_keys_.emplace_back(gdk_event_copy(event));
    return TRUE;
}

gboolean MainWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<MainWindow*>(self)->on_screen_ = false;
    return FALSE;
}

} // namespace tavro::gui
