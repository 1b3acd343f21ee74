/*
 * Resolves the page view library's entry symbol and calls it with the request; the returned handle
 * becomes owned here.
 */
#include "gui/app/page_view_loader.hpp"

#include "platform/library.hpp"

namespace tavro::gui {

Result<std::unique_ptr<PageViewHandle>> load_page_view(const PageViewRequest& request)
{
    auto entry = platform::load_companion_symbol(PAGE_VIEW_LIBRARY, PAGE_VIEW_ENTRY);
    if (!entry)
        return fail(entry.error());
    auto create = reinterpret_cast<PageViewCreate>(*entry);
    return std::unique_ptr<PageViewHandle>(create(&request));
}

} // namespace tavro::gui
