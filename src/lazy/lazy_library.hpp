#pragma once
// A shared library opened on first use (for libraries that only some commands
// need, so that the others start without loading them), and the one form of
// the functions that stand in for its own: TAVRO_LAZY_FORWARD.
//
// This folder is the bottom floor: the stand-ins are linked below everything
// else of ours, so it includes nothing of ours.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace tavro::lazy {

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

// What a stand-in does when its library or its symbol cannot be had. There
// are two policies, and each library has one of them.

// For a library that the program cannot work without: the process ends as
// the dynamic loader would have ended it at start-up had the library been
// linked, with the loader's text and exit code 127. A result that is quietly
// wrong is no option.
struct EndProcess {};
inline constexpr EndProcess end_process{};

inline constexpr int EXIT_LIBRARY_MISSING = 127;

// The start of the program's error lines (common/error_line.hpp), written
// here again because this floor reads nothing of ours; common/error_line.cpp
// holds the two equal when it is built.
inline constexpr std::string_view ERROR_LINE_PREFIX = "tavro: ";

// For a library whose absence the caller can tell the user about: the call
// returns `value`, the failure that the library's own function would have
// returned, and the caller reports it as it reports any other failure.
template <class T>
struct FailWith {
    T value;
};

template <class T>
constexpr FailWith<T> fail_with(T value)
{
    return {value};
}

// For a function without a result: the call does nothing.
struct FailQuietly {};
inline constexpr FailQuietly fail_quietly{};

// The function `name` of `library`, looked up once by its stand-in.
template <class Fn>
Fn resolve(LazyLibrary& library, const char* name, EndProcess)
{
    Fn found = library.symbol<Fn>(name);
    if (found == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "%.*s%s\n", static_cast<int>(ERROR_LINE_PREFIX.size()), ERROR_LINE_PREFIX.data(),
                     why != nullptr ? why : name);
        _exit(EXIT_LIBRARY_MISSING);
    }
    return found;
}

template <class Fn, class Policy>
Fn resolve(LazyLibrary& library, const char* name, const Policy&)
{
    return library.symbol<Fn>(name);
}

// What the stand-in calls: the real function, or under a failing policy a
// guard that answers for it while it is missing.
template <class Fn>
Fn guarded(Fn real, EndProcess)
{
    return real;
}

template <class Ret, class... Params, class T>
auto guarded(Ret (*real)(Params...), FailWith<T> policy)
{
    return [real, policy](Params... args) -> Ret {
        return real != nullptr ? real(args...) : static_cast<Ret>(policy.value);
    };
}

template <class... Params>
auto guarded(void (*real)(Params...), FailQuietly)
{
    return [real](Params... args) {
        if (real != nullptr)
            real(args...);
    };
}

} // namespace tavro::lazy

#define TAVRO_LAZY_TEXT(x) #x
#define TAVRO_LAZY_EXPANDED_TEXT(x) TAVRO_LAZY_TEXT(x)

// Defines `accessor()`, the library `soname` of this file's stand-ins, opened
// by the first of them that is called.
#define TAVRO_LAZY_LIBRARY(accessor, soname)           \
    namespace {                                        \
    ::tavro::lazy::LazyLibrary& accessor()             \
    {                                                  \
        static ::tavro::lazy::LazyLibrary lib(soname); \
        return lib;                                    \
    }                                                  \
    }

// Defines the stand-in for the library's function `name`: it has the real
// function's C name and prototype, so the code that calls it needs no change.
// `library` names a function that returns the LazyLibrary, `policy` says what
// happens when the function cannot be had. `name` is expanded before it is
// looked up, so a library that versions its names with a macro (ICU's
// u_charType_72) is looked up under the name that its header gives.
//
// The stand-ins are hidden, so that a library loaded later (libcurl's TLS,
// the tray application's toolkit and web view) still binds to the real one.
#define TAVRO_LAZY_FORWARD(library, policy, ret, name, params, args)                                  \
    extern "C" __attribute__((visibility("hidden"))) ret name params                                  \
    {                                                                                                 \
        static const auto real =                                                                      \
            ::tavro::lazy::resolve<ret(*) params>(library(), TAVRO_LAZY_EXPANDED_TEXT(name), policy); \
        return ::tavro::lazy::guarded(real, policy) args;                                             \
    }
