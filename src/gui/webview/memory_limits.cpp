#include "gui/webview/memory_limits.hpp"

#include <memory>

namespace tavro::gui {

namespace {

struct PressureSettings {
    unsigned limit_mb;
    double conservative; // fractions of the limit
    double strict;
    double poll_seconds;
};

// The web process holds about 30 MB of its own dirty memory with the list
// loaded, nearly all of it library relocations and start-up state that no
// release can give back; over the strict threshold it collects garbage and
// empties its caches and allocators, which takes a few milliseconds on a
// page this small. The network process only ever fetches our own files.
constexpr PressureSettings WEB_PROCESS{40, 0.33, 0.5, 10};
constexpr PressureSettings NETWORK_PROCESS{20, 0.33, 0.5, 30};

using SettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>;

SettingsPtr make_settings(const PressureSettings& p)
{
    SettingsPtr settings(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), p.limit_mb);
    // The strict threshold must stay above the conservative one when set.
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), p.strict);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), p.conservative);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 0);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), p.poll_seconds);
    return settings;
}

} // namespace

WebKitWebContext* new_budgeted_web_context()
{
    webkit_website_data_manager_set_memory_pressure_settings(make_settings(NETWORK_PROCESS).get());
    auto web = make_settings(WEB_PROCESS);
    return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", web.get(), nullptr));
}

} // namespace tavro::gui
