#include "gui/glib/main_loop.hpp"

#include <glib.h>

#include <memory>

namespace tavro::gui::glib {

namespace {

gboolean run_task(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void run_on_main(std::function<void()> task)
{
    GMainContext* context = g_main_context_default();
    if (g_main_context_is_owner(context)) {
        task();
        return;
    }
    // Never g_main_context_invoke: a worker that can acquire the context (the
    // loop has ended, or not begun) would run the task itself, off the main
    // thread.
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), delete_task);
}

} // namespace tavro::gui::glib
