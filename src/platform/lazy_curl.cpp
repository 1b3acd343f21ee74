// libcurl is opened on the first request instead of at start-up: with its
// TLS, HTTP/2, SSH and LDAP companions it is most of the libraries the program
// would otherwise load on every start, also for `--version` and `config`.
// Each function below stands in for libcurl's own and forwards to it once it
// is loaded; when it cannot be loaded, curl_easy_init gives no handle and the
// request fails as a network error. Hidden, so that nothing else binds to them.

#define CURL_DISABLE_TYPECHECK 1
#include "platform/lazy_library.hpp"

#include <curl/curl.h>

#include <cstdarg>

namespace {

tavro::platform::LazyLibrary& curl_library()
{
    static tavro::platform::LazyLibrary lib("libcurl.so.4");
    return lib;
}

template <class Fn>
Fn real(const char* name)
{
    return curl_library().symbol<Fn>(name);
}

} // namespace

#define TAVRO_HIDDEN extern "C" __attribute__((visibility("hidden")))

TAVRO_HIDDEN CURLcode curl_global_init(long flags)
{
    static auto f = real<CURLcode (*)(long)>("curl_global_init");
    return f ? f(flags) : CURLE_FAILED_INIT;
}

TAVRO_HIDDEN CURLcode curl_global_init_mem(long flags, curl_malloc_callback m, curl_free_callback f,
                                           curl_realloc_callback r, curl_strdup_callback s, curl_calloc_callback c)
{
    static auto real_init = real<CURLcode (*)(long, curl_malloc_callback, curl_free_callback,
                                              curl_realloc_callback, curl_strdup_callback, curl_calloc_callback)>(
        "curl_global_init_mem");
    return real_init ? real_init(flags, m, f, r, s, c) : CURLE_FAILED_INIT;
}

TAVRO_HIDDEN CURL* curl_easy_init(void)
{
    static auto f = real<CURL* (*)()>("curl_easy_init");
    return f ? f() : nullptr;
}

TAVRO_HIDDEN void curl_easy_cleanup(CURL* handle)
{
    static auto f = real<void (*)(CURL*)>("curl_easy_cleanup");
    if (f)
        f(handle);
}

TAVRO_HIDDEN CURLcode curl_easy_perform(CURL* handle)
{
    static auto f = real<CURLcode (*)(CURL*)>("curl_easy_perform");
    return f ? f(handle) : CURLE_FAILED_INIT;
}

// The one variadic entry point: the option number says which type the single
// argument has (long, curl_off_t, or a data or function pointer).
// The prototype must stay curl's own, so va_start sees an enum parameter;
// CURLoption is an int-sized enum, which makes that well defined in practice.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
TAVRO_HIDDEN CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    static auto f = real<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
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

TAVRO_HIDDEN const char* curl_easy_strerror(CURLcode code)
{
    static auto f = real<const char* (*)(CURLcode)>("curl_easy_strerror");
    return f ? f(code) : "libcurl could not be loaded";
}

TAVRO_HIDDEN curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    static auto f = real<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
    return f ? f(list, text) : nullptr;
}

TAVRO_HIDDEN void curl_slist_free_all(curl_slist* list)
{
    static auto f = real<void (*)(curl_slist*)>("curl_slist_free_all");
    if (f)
        f(list);
}
