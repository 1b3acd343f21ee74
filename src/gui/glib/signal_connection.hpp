#pragma once
// One signal handler, disconnected when its owner goes. The instance is held
// weakly: a handler that outlives its instance has nothing left to undo.

#include <glib-object.h>

namespace tavro::gui::glib {

class SignalConnection {
public:
    SignalConnection() noexcept { g_weak_ref_init(&instance_, nullptr); }
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data);
    SignalConnection(SignalConnection&& other) noexcept;
    SignalConnection& operator=(SignalConnection&& other) noexcept;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection();

    void disconnect() noexcept;

private:
    GWeakRef instance_;
    gulong handler_ = 0;
};

} // namespace tavro::gui::glib
