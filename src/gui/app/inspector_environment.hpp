#pragma once
// Switches in the environment that would open the page or the window to an
// inspector: WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER (a
// remote inspector on the page) and GTK_DEBUG (its "interactive" flag opens
// the GTK Inspector, which can turn on the view's developer tools). Every
// build removes them at start-up, before anything else reads the
// environment; WebDriver automation has a switch of its own, in builds for
// tests only (webview/automation.hpp). The Inspector's key binding is
// refused by the window itself (window/main_window.cpp).

namespace tavro::gui {

void clean_inspector_environment();

} // namespace tavro::gui
