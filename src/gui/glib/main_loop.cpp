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
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_task, owned.release(),
                               delete_task);
}

} // namespace tavro::gui::glib
