// libidn2 (with libunistring) is opened on first use instead of at start-up:
// only a server URL whose host is not all ASCII needs it. The functions below
// stand in for libidn2's own and forward to it; when it is missing, the
// process ends.

// libidn2's header gives its functions default visibility unless told otherwise.
#define _IDN2_API

#include "lazy/lazy_library.hpp"

#include <idn2.h>

TAVRO_LAZY_LIBRARY(idn2, "libidn2.so.0")

#define TAVRO_IDN2_FORWARD(ret, name, params, args) \
    TAVRO_LAZY_FORWARD(idn2, ::tavro::lazy::end_process, ret, name, params, args)

// The formatter reads a parameter list among a macro's arguments as a product
// (`Display * d`): these lists keep their own layout.
// clang-format off
TAVRO_IDN2_FORWARD(int, idn2_to_ascii_8z, (const char* input, char** output, int flags), (input, output, flags))
TAVRO_IDN2_FORWARD(void, idn2_free, (void* ptr), (ptr))
// clang-format on
