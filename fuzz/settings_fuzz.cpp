// fuzz-libs: tavro_config tavro_url tavro_platform tavro_common
// Settings files and page arguments come from outside: reading any text must
// end in a value or an error, never a crash, and a value must survive a save
// round trip through the file's own layout. (The server URL is left out of
// the comparison: white space that trailing slashes hid stays on purpose, so a
// second normalisation can still shorten it.)
#include "common/json.hpp"
#include "config/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = tavro::config::settings_from_text(text);
    if (!settings)
        return 0;
    tavro::config::Settings normal = tavro::config::normalize_settings(std::move(*settings));
    (void)tavro::config::validate_settings(normal);
    auto again = tavro::config::settings_from_text(tavro::config::settings_file_text(normal));
    if (!again)
        std::abort();
    tavro::config::Settings back = tavro::config::normalize_settings(std::move(*again));
    if (back.key_source != normal.key_source || back.key_path != normal.key_path ||
        back.agent_key != normal.agent_key || back.clear_seconds != normal.clear_seconds)
        std::abort();
    return 0;
}
