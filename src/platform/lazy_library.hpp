#pragma once
// A shared library opened on first use (for libraries that only some commands
// need, so that the others start without loading them).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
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

    // A symbol of a library that the program cannot work without. When it
    // cannot be had, the process ends as the dynamic loader would have ended
    // it at start-up had the library been linked: with the loader's text and
    // exit code 127. A result that is quietly wrong is no option.
    template <class Fn>
    Fn required(const char* name)
    {
        void* handle = open();
        void* found = handle == nullptr ? nullptr : dlsym(handle, name);
        if (found == nullptr) {
            const char* why = dlerror();
            std::fprintf(stderr, "tavro: %s\n", why != nullptr ? why : name);
            _exit(EXIT_LIBRARY_MISSING);
        }
        return reinterpret_cast<Fn>(found);
    }

private:
    static constexpr int EXIT_LIBRARY_MISSING = 127;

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
