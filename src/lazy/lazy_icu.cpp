// ICU is opened on first use instead of at start-up: only a search over
// names that are not all ASCII and a server URL with a host that is not all
// ASCII need it. Each function below stands in for ICU's own (under ICU's
// versioned name) and forwards to it; when ICU is missing, the process ends.

// ICU's headers give every function default visibility unless they are told
// that they declare a static build: here they must not, as the stand-ins are hidden.
#define U_STATIC_IMPLEMENTATION 1

#include "lazy/lazy_library.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uvernum.h>

TAVRO_LAZY_LIBRARY(icu_library, "libicuuc.so." TAVRO_LAZY_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM))

// `name` is ICU's macro for the function, which expands to its versioned name
// (u_charType_72); that is also the name it is looked up by.
#define TAVRO_ICU_FORWARD(ret, name, params, args) \
    TAVRO_LAZY_FORWARD(icu_library, ::tavro::lazy::end_process, ret, name, params, args)

// The formatter reads a parameter list among a macro's arguments as a product
// (`Display * d`): these lists keep their own layout.
// clang-format off
TAVRO_ICU_FORWARD(int8_t, u_charType, (UChar32 c), (c))
TAVRO_ICU_FORWARD(UCharDirection, u_charDirection, (UChar32 c), (c))
TAVRO_ICU_FORWARD(uint8_t, u_getCombiningClass, (UChar32 c), (c))
TAVRO_ICU_FORWARD(int32_t, u_getIntPropertyValue, (UChar32 c, UProperty which), (c, which))
TAVRO_ICU_FORWARD(UCaseMap*, ucasemap_open, (const char* locale, uint32_t options, UErrorCode* status),
                  (locale, options, status))
TAVRO_ICU_FORWARD(void, ucasemap_close, (UCaseMap * map), (map))
TAVRO_ICU_FORWARD(int32_t, ucasemap_utf8ToLower,
                  (const UCaseMap* map, char* dest, int32_t capacity, const char* src, int32_t length,
                   UErrorCode* status),
                  (map, dest, capacity, src, length, status))
TAVRO_ICU_FORWARD(const UNormalizer2*, unorm2_getNFCInstance, (UErrorCode * status), (status))
TAVRO_ICU_FORWARD(int32_t, unorm2_normalize,
                  (const UNormalizer2* norm, const UChar* src, int32_t length, UChar* dest, int32_t capacity,
                   UErrorCode* status),
                  (norm, src, length, dest, capacity, status))
// clang-format on
