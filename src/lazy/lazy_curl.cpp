// libcurl is opened on the first request instead of at start-up: with its
// TLS, HTTP/2, SSH and LDAP companions it is most of the libraries the program
// would otherwise load on every start, also for `--version` and `config`.
// Each function below stands in for libcurl's own and forwards to it once it
// is loaded; when it cannot be loaded, curl_easy_init gives no handle and the
// request fails as a network error.

#define CURL_DISABLE_TYPECHECK 1
#include "lazy/lazy_library.hpp"

#include <curl/curl.h>

#include <cstdarg>

TAVRO_LAZY_LIBRARY(curl_library, "libcurl.so.4")

// `failure` is what the call gives while libcurl is missing (fail_with or fail_quietly).
#define TAVRO_CURL_FORWARD(ret, name, params, args, failure) \
    TAVRO_LAZY_FORWARD(curl_library, ::tavro::lazy::failure, ret, name, params, args)

// The formatter reads a parameter list among a macro's arguments as a product
// (`Display * d`): these lists keep their own layout.
// clang-format off
TAVRO_CURL_FORWARD(CURLcode, curl_global_init, (long flags), (flags), fail_with(CURLE_FAILED_INIT))
TAVRO_CURL_FORWARD(CURLcode, curl_global_init_mem,
                   (long flags, curl_malloc_callback m, curl_free_callback f, curl_realloc_callback r,
                    curl_strdup_callback s, curl_calloc_callback c),
                   (flags, m, f, r, s, c), fail_with(CURLE_FAILED_INIT))
TAVRO_CURL_FORWARD(CURL*, curl_easy_init, (void), (), fail_with(nullptr))
TAVRO_CURL_FORWARD(void, curl_easy_cleanup, (CURL * handle), (handle), fail_quietly)
TAVRO_CURL_FORWARD(CURLcode, curl_easy_perform, (CURL * handle), (handle), fail_with(CURLE_FAILED_INIT))
TAVRO_CURL_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code),
                   fail_with("libcurl could not be loaded"))
TAVRO_CURL_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text),
                   fail_with(nullptr))
TAVRO_CURL_FORWARD(void, curl_slist_free_all, (curl_slist * list), (list), fail_quietly)
// clang-format on

// The one variadic entry point: the option number says which type the single
// argument has (long, curl_off_t, or a data or function pointer).
// The prototype must stay curl's own, so va_start sees an enum parameter;
// CURLoption is an int-sized enum, which makes that well defined in practice.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
// It cannot be written with TAVRO_LAZY_FORWARD, which knows no `...`; it is
// written out under the same failure policy.
extern "C" __attribute__((visibility("hidden"))) CURLcode curl_easy_setopt(CURL* handle, CURLoption option,
                                                                           ...)
{
    static const auto f = tavro::lazy::resolve<CURLcode (*)(CURL*, CURLoption, ...)>(
        curl_library(), "curl_easy_setopt", tavro::lazy::fail_with(CURLE_FAILED_INIT));
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = f(handle, option, va_arg(args, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = f(handle, option, va_arg(args, curl_off_t));
    else
        result = f(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}
