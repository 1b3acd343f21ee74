// libidn2 (with libunistring) is opened on first use instead of at start-up:
// only a server URL whose host is not all ASCII needs it. The functions below
// stand in for libidn2's own and forward to it; they are hidden.

// libidn2's header gives its functions default visibility unless told otherwise.
#define _IDN2_API

#include "platform/lazy_library.hpp"

#include <idn2.h>

namespace {

tavro::platform::LazyLibrary& idn2()
{
    static tavro::platform::LazyLibrary lib("libidn2.so.0");
    return lib;
}

} // namespace

extern "C" __attribute__((visibility("hidden"))) int idn2_to_ascii_8z(const char* input, char** output, int flags)
{
    static auto real = idn2().required<int (*)(const char*, char**, int)>("idn2_to_ascii_8z");
    return real(input, output, flags);
}

extern "C" __attribute__((visibility("hidden"))) void idn2_free(void* ptr)
{
    static auto real = idn2().required<void (*)(void*)>("idn2_free");
    real(ptr);
}
