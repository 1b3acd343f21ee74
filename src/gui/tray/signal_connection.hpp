#pragma once
// One signal handler, disconnected when its owner goes. It keeps the instance
// alive so that disconnecting never touches a finalized object.

#include "gui/tray/gobject_ptr.hpp"

#include <glib-object.h>

namespace tavro::gui::tray {

class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data);
    SignalConnection(SignalConnection&& other) noexcept;
    SignalConnection& operator=(SignalConnection&& other) noexcept;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect();

private:
    GObjectPtr<GObject> instance_;
    gulong handler_ = 0;
};

} // namespace tavro::gui::tray
