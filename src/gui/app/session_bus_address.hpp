#pragma once
// WebKit's sandbox gives each web process the session bus through a proxy
// that it binds in at the bus's address; an address that names no bus (a
// terminal multiplexer that outlived its login keeps a stale one) makes the
// proxy fail, and WebKit then ends this process from within. Such an address
// is dropped at start-up, before any thread could read the environment: the
// process then runs as it does without an address (GLib's own fallbacks for
// the session bus; single instance and the StatusNotifierItem only where
// those find a bus), and the web processes run in their sandbox without a
// bus, which the page does not use.

namespace tavro::gui {

// Whether an address was dropped.
bool forget_unreachable_session_bus();

} // namespace tavro::gui
