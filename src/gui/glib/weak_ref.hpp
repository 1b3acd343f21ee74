#pragma once
// A weak reference to a GObject for callbacks that may outlive it: lock()
// gives a strong reference while the object lives, nothing once it is gone.

#include "gui/glib/gobject_ptr.hpp"

#include <glib-object.h>

namespace tavro::gui::glib {

template <class T>
class WeakRef {
public:
    explicit WeakRef(T* object) noexcept { g_weak_ref_init(&ref_, object); }
    WeakRef(const WeakRef& other) noexcept
    {
        GObject* object = static_cast<GObject*>(g_weak_ref_get(const_cast<GWeakRef*>(&other.ref_)));
        g_weak_ref_init(&ref_, object);
        if (object)
            g_object_unref(object);
    }
    WeakRef& operator=(const WeakRef&) = delete;
    ~WeakRef() { g_weak_ref_clear(&ref_); }

    [[nodiscard]] GObjectPtr<T> lock() const noexcept
    {
        return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(const_cast<GWeakRef*>(&ref_))));
    }

private:
    GWeakRef ref_;
};

} // namespace tavro::gui::glib
