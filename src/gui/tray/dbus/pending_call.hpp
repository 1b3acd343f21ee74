#pragma once
// One asynchronous method call whose answer is wanted only while its owner
// lives: dropping the owner cancels the call, and a cancelled call's answer
// reaches nobody.

#include "gui/tray/gobject_ptr.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace tavro::gui::tray {

struct MethodCall {
    const char* destination;
    const char* path;
    const char* interface;
    const char* method;
};

class PendingCall {
public:
    // `done` gets the error text, empty on success.
    using Done = std::function<void(const std::string& error)>;

    PendingCall(GDBusConnection* bus, const MethodCall& call, GVariant* parameters, Done done);
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall();

private:
    GObjectPtr<GCancellable> cancellable_;
};

} // namespace tavro::gui::tray
