#pragma once
// Owners for the GLib references the tray holds. GObjectPtr owns one
// reference to a GObject; adopt() takes over a reference the caller was given
// (transfer full), retain() adds one (transfer none).

#include <glib-object.h>

#include <utility>

namespace tavro::gui::tray {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr owner;
        owner.object_ = object;
        return owner;
    }
    static GObjectPtr retain(T* object)
    {
        if (object) {
            g_object_ref(object);
        }
        return adopt(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset()
    {
        if (T* object = std::exchange(object_, nullptr)) {
            g_object_unref(object);
        }
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace tavro::gui::tray
