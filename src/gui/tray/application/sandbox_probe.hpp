#pragma once
// Whether bubblewrap can build WebKit's sandbox here: it needs namespaces
// that some containers do not grant, and without it the web processes would
// not start. The probe runs bubblewrap once, in the background, so the main
// loop keeps serving the tray meanwhile.

#include <glib.h>

#include <functional>
#include <memory>

namespace tavro::gui {

class SandboxProbe {
public:
    // Starts the probe; done(usable) runs on the main loop when it has ended,
    // at once when bubblewrap cannot even be started. Dropping the probe
    // before then cancels the call.
    static std::unique_ptr<SandboxProbe> start(std::function<void(bool usable)> done);
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;
    ~SandboxProbe();

private:
    explicit SandboxProbe(std::function<void(bool)> done) : done_(std::move(done)) {}
    static void on_exit(GPid pid, gint status, gpointer self);
    static gboolean on_not_started(gpointer self);

    std::function<void(bool)> done_;
    guint source_ = 0;
};

} // namespace tavro::gui
