#pragma once
// Loads libtavro-view.so (beside the tray library) and creates the page view.

#include "common/result.hpp"
#include "gui/webview/page_view_library.hpp"

#include <memory>

namespace tavro::gui {

[[nodiscard]] Result<std::unique_ptr<PageViewHandle>> load_page_view(const PageViewRequest& request);

} // namespace tavro::gui
