#include "gui/tray/icon/popup_anchor.hpp"

namespace tavro::gui::tray {

GdkWindow* PopupAnchor::place(int x, int y)
{
    if (!window_) {
        window_ = glib::OwnedWidget(gtk_window_new(GTK_WINDOW_POPUP));
        gtk_window_set_default_size(GTK_WINDOW(window_.get()), 1, 1);
        gtk_window_set_type_hint(GTK_WINDOW(window_.get()), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    }
    GtkWidget* widget = window_.get();
    gtk_widget_realize(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) {
        return nullptr;
    }
    // A popup is not managed: moving its realized window moves it at once.
    // It need not be mapped for the menu to find its place, and unmapped it
    // leaves no stray pixel on the screen.
    gdk_window_move_resize(window, x, y, 1, 1);
    gtk_window_move(GTK_WINDOW(widget), x, y);
    return window;
}

} // namespace tavro::gui::tray
