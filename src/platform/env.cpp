/*
 * Reads environment variables and derives the user's folders from them. get_env refuses values
 * that are not UTF-8, while get_env_bytes keeps any bytes. home_dir falls back to the password
 * database, and config_base_dir chains these sources, ending at a relative ".".
 */
#include "platform/env.hpp"

#include "common/text.hpp"
#include "platform/fs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tavro::platform {

std::optional<std::string> get_env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> get_env_bytes(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_dir()
{
    if (auto home = get_env("HOME"); home && !home->empty())
        return home;
    // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] != '\0' && is_valid_utf8(result->pw_dir))
        return std::string(result->pw_dir);
    return std::nullopt;
}

std::string config_base_dir()
{
    if (auto xdg = get_env_bytes("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        return *xdg;
    // HOME is read as bytes here, so a non-UTF-8 HOME still serves. The password database is asked
    // only when HOME is unset or empty.
    if (auto home = get_env_bytes("HOME"); home && !home->empty())
        return join_path(*home, ".config");
    if (auto home = home_dir())
        return join_path(*home, ".config");
    return ".";
}

} // namespace tavro::platform
