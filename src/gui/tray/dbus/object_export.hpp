#pragma once
// One object exported on a D-Bus connection, unexported when its owner goes.

#include "common/result.hpp"
#include "gui/tray/gobject_ptr.hpp"

#include <gio/gio.h>

namespace tavro::gui::tray {

class ObjectExport {
public:
    ObjectExport() = default;
    // `object` receives the vtable's calls; it must outlive the export. GDBus
    // answers a call that was queued before the unexport with an error
    // instead of dispatching it.
    [[nodiscard]] static Result<ObjectExport> create(GDBusConnection* bus, const char* path,
                                                     GDBusInterfaceInfo* interface,
                                                     const GDBusInterfaceVTable* vtable, gpointer object);
    ObjectExport(ObjectExport&& other) noexcept;
    ObjectExport& operator=(ObjectExport&& other) noexcept;
    ObjectExport(const ObjectExport&) = delete;
    ObjectExport& operator=(const ObjectExport&) = delete;
    ~ObjectExport() { reset(); }

    void reset();

private:
    GObjectPtr<GDBusConnection> bus_;
    guint id_ = 0;
};

} // namespace tavro::gui::tray
