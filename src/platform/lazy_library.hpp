#pragma once
// A shared library opened on first use (for libraries that only some commands
// need, so that the others start without loading them).

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavro::platform {

class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The symbol, or nullptr when the library or the symbol is missing.
    template <class Fn>
    Fn symbol(const char* name)
    {
        void* handle = open();
        return handle == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(handle, name));
    }

private:
    void* open()
    {
        // Never closed: the forwarding functions keep pointers into it.
        std::call_once(once_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
        return handle_;
    }

    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
};

} // namespace tavro::platform
