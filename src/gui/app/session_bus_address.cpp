#include "gui/app/session_bus_address.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace tavro::gui {

namespace {

constexpr const char* ADDRESS_VARIABLE = "DBUS_SESSION_BUS_ADDRESS";

// Connecting is the test: WebKit's proxy needs no less. An address that
// starts a bus on demand is left alone: connecting to it would start one.
bool reachable(const char* address)
{
    if (std::strstr(address, "autolaunch:") != nullptr || std::strstr(address, "launchd:") != nullptr)
        return true;
    GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, nullptr, nullptr);
    if (stream == nullptr)
        return false;
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    return true;
}

} // namespace

bool forget_unreachable_session_bus()
{
    const char* address = std::getenv(ADDRESS_VARIABLE);
    if (address == nullptr || reachable(address))
        return false;
    unsetenv(ADDRESS_VARIABLE);
    return true;
}

} // namespace tavro::gui
