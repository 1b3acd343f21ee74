#pragma once
// WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER in the environment
// would open the page to a remote inspector. Every build removes them at
// start-up, before anything else reads the environment; WebDriver automation
// has a switch of its own, in builds for tests only (webview/automation.hpp).

namespace tavro::gui {

void clean_inspector_environment();

} // namespace tavro::gui
