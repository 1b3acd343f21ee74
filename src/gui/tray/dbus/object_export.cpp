/*
 * Registers one object on a D-Bus connection and keeps its registration id together with a
 * reference to that connection, so reset can unregister it on the same bus. An ObjectExport is
 * move-only. An export that was moved from, reset or default-built holds id 0 and no bus, and
 * reset then only clears it again.
 */
#include "gui/tray/dbus/object_export.hpp"

#include <utility>

namespace tavro::gui::tray {

Result<ObjectExport> ObjectExport::create(GDBusConnection* bus, const char* path,
                                          GDBusInterfaceInfo* interface, const GDBusInterfaceVTable* vtable,
                                          gpointer object)
{
    g_autoptr(GError) error = nullptr;
    const guint id = g_dbus_connection_register_object(bus, path, interface, vtable, object, nullptr, &error);
    // Id 0 means the registration failed; the GError text, if there is one, goes into the message.
    if (id == 0) {
        std::string reason = error ? error->message : "onbekende fout";
        return fail("kan " + std::string(interface->name) + " niet aanbieden op " + path + ": " + reason);
    }
    ObjectExport exported;
    // Retained so the connection is still valid for the unregister in reset, even after the caller
    // drops its own reference.
    exported.bus_ = glib::GObjectPtr<GDBusConnection>::retain(bus);
    exported.id_ = id;
    return exported;
}

ObjectExport::ObjectExport(ObjectExport&& other) noexcept
    : bus_(std::move(other.bus_)), id_(std::exchange(other.id_, 0))
{
}

ObjectExport& ObjectExport::operator=(ObjectExport&& other) noexcept
{
    if (this != &other) {
        // This export's own registration is released before it takes over the other's, so an
        // assignment never leaves a registration behind.
        reset();
        bus_ = std::move(other.bus_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ObjectExport::reset()
{
    if (id_ != 0) {
        g_dbus_connection_unregister_object(bus_.get(), id_);
    }
    id_ = 0;
    bus_.reset();
}

} // namespace tavro::gui::tray
