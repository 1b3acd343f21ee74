/*
 * Removes the inspector switches from the environment; unsetting an absent variable does nothing.
 */
#include "gui/app/inspector_environment.hpp"

#include <cstdlib>

namespace tavro::gui {

void clean_inspector_environment()
{
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    unsetenv("GTK_DEBUG");
}

} // namespace tavro::gui
