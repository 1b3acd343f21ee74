#pragma once
// A well-known name owned on a connection, released when its owner goes.
// GLib may still deliver a queued callback after the release; the callbacks
// therefore go through a relay that is switched off first.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace tavro::gui::tray {

class NameOwnership {
public:
    using Acquired = std::function<void()>;
    using Lost = std::function<void()>;

    NameOwnership(GDBusConnection* bus, const std::string& name, Acquired acquired, Lost lost);
    NameOwnership(const NameOwnership&) = delete;
    NameOwnership& operator=(const NameOwnership&) = delete;
    ~NameOwnership();

private:
    struct Relay;
    Relay* relay_;
    guint id_;
};

} // namespace tavro::gui::tray
