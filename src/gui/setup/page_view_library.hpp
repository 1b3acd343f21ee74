#pragma once
// The page view lives in a library of its own, libtavro-view.so, which the
// tray library loads once the tray icon is up: WebKitGTK and the hundred
// libraries it brings take about 90 ms to load, which a start should not
// spend before its icon shows. This header is the whole of what the two
// share; both are built from the same sources by the same compiler.

#include "gui/setup/app_context.hpp"
#include "gui/setup/permissions.hpp"
#include "pagecommands/call.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace tavro::gui {

inline constexpr const char* PAGE_VIEW_LIBRARY = "libtavro-view.so";
inline constexpr const char* PAGE_VIEW_ENTRY = "tavro_page_view_create";

// Where the page's script bridge sends what the page asks for.
struct BridgeTargets {
    // Hands a command call to the dispatcher, on the main thread.
    std::function<void(pagecommands::Call)> invoke;
    // Runs a granted window operation on the page's own window.
    std::function<void(std::string_view operation)> window_operation;
    const PermissionTable* permissions = nullptr;
    std::string window_label; // of the window that hosts the page
};

struct PageViewRequest {
    const AppContext* context; // outlives the view
    BridgeTargets targets;
    bool sandbox = false;
};

// The view as the application holds it.
class PageViewHandle {
public:
    virtual ~PageViewHandle() = default;
    virtual GtkWidget* widget() const = 0;
    // The widget inside widget() that takes the keyboard: the view, or what
    // stands in its place while the page cannot be shown.
    virtual GtkWidget* keyboard_widget() const = 0;
    // Sends an event to every listener of the page; payload is JSON text.
    // taken_in runs once, on the main thread, when the page has run its
    // listeners or will not run them.
    virtual void emit(std::string_view name, std::string_view payload_json,
                      std::function<void()> taken_in) = 0;
};

// The library's entry: a new view that starts loading the page.
using PageViewCreate = PageViewHandle* (*)(const PageViewRequest* request);

} // namespace tavro::gui
