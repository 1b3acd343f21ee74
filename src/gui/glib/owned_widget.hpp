#pragma once
// Owner of a toplevel-like widget (a window, a menu): GTK keeps such widgets
// alive on its own until they are destroyed, so dropping our reference alone
// would leave them behind. The owner destroys the widget, then lets go. One
// that GTK destroys first (a window closed without our consent) stays a valid
// object until then.

#include "gui/glib/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace tavro::gui::glib {

class OwnedWidget {
public:
    OwnedWidget() = default;
    // Takes a widget just created (floating or owned by GTK's toplevel list).
    explicit OwnedWidget(GtkWidget* widget) : widget_(GObjectPtr<GtkWidget>::retain(widget)) {}
    OwnedWidget(OwnedWidget&&) noexcept = default;
    OwnedWidget& operator=(OwnedWidget&& other) noexcept
    {
        if (this != &other) {
            reset();
            widget_ = std::move(other.widget_);
        }
        return *this;
    }
    ~OwnedWidget() { reset(); }

    void reset()
    {
        if (widget_) {
            gtk_widget_destroy(widget_.get());
            widget_.reset();
        }
    }
    GtkWidget* get() const { return widget_.get(); }
    explicit operator bool() const { return static_cast<bool>(widget_); }

private:
    GObjectPtr<GtkWidget> widget_;
};

} // namespace tavro::gui::glib
