#pragma once
// One owned reference to a GObject. adopt() takes over a reference the caller
// was given (transfer full); retain() adds one of its own (transfer none).

#include <glib-object.h>

#include <utility>

namespace tavro::gui::glib {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    [[nodiscard]] static GObjectPtr adopt(T* object) noexcept
    {
        GObjectPtr owner;
        owner.object_ = object;
        return owner;
    }
    [[nodiscard]] static GObjectPtr retain(T* object) noexcept
    {
        if (object)
            g_object_ref(object);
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

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Hands the reference to the caller.
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
    void reset() noexcept
    {
        if (T* old = std::exchange(object_, nullptr))
            g_object_unref(old);
    }

private:
    T* object_ = nullptr;
};

} // namespace tavro::gui::glib
