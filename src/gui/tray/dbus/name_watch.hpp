#pragma once
// Watches whether a name has an owner on a connection until its owner goes.
// The first callback tells the state at the start. As with NameOwnership,
// callbacks go through a relay that is switched off before the unwatch.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace tavro::gui::tray {

class NameWatch {
public:
    using Appeared = std::function<void(const std::string& owner)>;
    using Vanished = std::function<void()>;

    NameWatch(GDBusConnection* bus, const std::string& name, Appeared appeared, Vanished vanished);
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;
    ~NameWatch();

private:
    struct Relay;
    Relay* relay_;
    guint id_;
};

} // namespace tavro::gui::tray
