#pragma once
// Runs work on the main loop: GTK and WebKit are touched from the main thread
// only, and workers hand their results over through here.

#include <functional>

namespace tavro::gui::glib {

// Runs task on the main thread: at once when called from the thread that owns
// the default main context (the main loop's, while it runs), otherwise from
// the loop's next iteration. A task that never runs (the loop has ended) is
// destroyed unrun, on whichever thread drops the source, so destroying it
// must not touch GTK or WebKit.
void run_on_main(std::function<void()> task);

} // namespace tavro::gui::glib
