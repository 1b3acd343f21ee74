/*
 * Answers requests for the page's own scheme from page files held in memory. serve checks that the
 * request URI is of our own origin, turns its path into a key with resolve_page_key and fetches
 * the bytes. respond wraps them in a stream and sets the status, the content type and, for HTML,
 * the content security policy. Any failure ends the request with a not-found error through refuse.
 * register_page_scheme installs serve with the provider as its data.
 */
#include "gui/view/page_scheme.hpp"

#include "gui/glib/gobject_ptr.hpp"
#include "gui/view/origin.hpp"
#include "gui/view/page_request.hpp"

#include <libsoup/soup.h>

#include <string>

namespace tavro::gui {

namespace {

using glib::GObjectPtr;

void refuse(WebKitURISchemeRequest* request, const char* message)
{
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
}

GBytes* bytes_of(std::vector<std::uint8_t> bytes)
{
    // The vector moves to the heap so the bytes point at its buffer without a copy; the free
    // function deletes it when the last reference to the bytes goes.
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
}

void respond(WebKitURISchemeRequest* request, const std::string& key, std::vector<std::uint8_t> body)
{
    // Read before the body is moved away below.
    gint64 length = gint64(body.size());
    g_autoptr(GBytes) bytes = bytes_of(std::move(body));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    std::string type(content_type_of(key));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The type again as a header, so the page's own fetch() sees it too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (is_html(key))
        soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(key).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    // data is the provider given in register_page_scheme.
    const auto& pages = *static_cast<const PageFileProvider*>(data);
    if (!is_own_origin(webkit_uri_scheme_request_get_uri(request))) {
        refuse(request, "Onbekende oorsprong");
        return;
    }
    auto key = resolve_page_key(webkit_uri_scheme_request_get_path(request),
                                [&pages](std::string_view k) { return pages.has(k); });
    // A key that resolved but whose file cannot be read is refused like one that did not resolve.
    auto body = key ? pages.get(*key) : std::nullopt;
    if (!body) {
        refuse(request, "Paginabestand ontbreekt");
        return;
    }
    respond(request, *key, std::move(*body));
}

} // namespace

void register_page_scheme(WebKitWebContext* context, const PageFileProvider& pages)
{
    // The cast only meets GLib's untyped data pointer; serve reads it as const. No destroy notify
    // is given, so the context never frees the provider.
    webkit_web_context_register_uri_scheme(context, std::string(PAGE_SCHEME).c_str(), serve,
                                           const_cast<PageFileProvider*>(&pages), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          std::string(PAGE_SCHEME).c_str());
}

} // namespace tavro::gui
