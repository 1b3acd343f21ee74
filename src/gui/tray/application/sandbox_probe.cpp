/*
 * Finds out once whether bubblewrap can build its namespaces by running it with a command that
 * does nothing. The outcome reaches done_ from the main loop. start either spawns bwrap and
 * watches for its exit, or queues an idle call that reports false. Each callback clears source_
 * before calling done_, so the destructor removes only a source that is still pending.
 */
#include "gui/tray/application/sandbox_probe.hpp"

#include <utility>

namespace tavro::gui {

namespace {

// What WebKit asks of bubblewrap for its web processes, in short: new
// namespaces of every kind, the file system read-only.
bool spawn_bwrap(GPid& pid)
{
    g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
    if (bwrap == nullptr)
        return false;
    const gchar* argv[] = {bwrap,           "--ro-bind",         "/",    "/",
                           "--unshare-all", "--die-with-parent", "true", nullptr};
    auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                             G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_SEARCH_PATH);
    return g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr);
}

} // namespace

std::unique_ptr<SandboxProbe> SandboxProbe::start(std::function<void(bool usable)> done)
{
    std::unique_ptr<SandboxProbe> probe(new SandboxProbe(std::move(done)));
    GPid pid = 0;
    if (spawn_bwrap(pid))
        probe->source_ = g_child_watch_add(pid, on_exit, probe.get());
    else
        probe->source_ = g_idle_add(on_not_started, probe.get());
    return probe;
}

SandboxProbe::~SandboxProbe()
{
    if (source_ != 0)
        g_source_remove(source_);
}

void SandboxProbe::on_exit(GPid pid, gint status, gpointer self)
{
    auto* probe = static_cast<SandboxProbe*>(self);
    // The child was spawned with G_SPAWN_DO_NOT_REAP_CHILD, and the child watch does the reaping,
    // so only the pid is left to close here.
    g_spawn_close_pid(pid);
    probe->source_ = 0;
    // Usable only when bwrap exited with status 0; a non-zero exit or a signal gives false.
    probe->done_(g_spawn_check_wait_status(status, nullptr));
}

gboolean SandboxProbe::on_not_started(gpointer self)
{
    auto* probe = static_cast<SandboxProbe*>(self);
    probe->source_ = 0;
    // This runs from an idle callback rather than inside start, so done_ fires only after the
    // caller holds the returned probe.
    probe->done_(false);
    return G_SOURCE_REMOVE;
}

} // namespace tavro::gui
