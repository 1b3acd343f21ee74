/*
 * Builds the application context from the embedded record and parses the package's version.
 * build_app_context first lets the context fault throw, then decodes the default icon unless the
 * icon fault is active. It then derives the package information from the identity's version and
 * takes the fixed permission table. PageFileProvider answers from the page-file lookup.
 */
#include "gui/setup/app_context.hpp"

#include "gui/setup/default_icon.hpp"
#include "gui/testing/start_faults.hpp"

#include <charconv>
#include <stdexcept>

namespace tavro::gui {

namespace {

constexpr std::string_view PACKAGE_NAME = "Tavro";
constexpr std::string_view PACKAGE_SHORT_NAME = "tavro";

// A number of a version: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> version_number(std::string_view text)
{
    // Rejects "", "01" and "00", but accepts "0".
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // This also fails on overflow past 64 bits and on any trailing character, so "3.4" or "3x" is
    // not a number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

PackageInfo package_info(const AppIdentity& identity)
{
    auto version = parse_semantic_version(identity.version);
    // The version comes from the identity's default, so text that fails to parse is reported as a
    // logic error.
    if (!version)
        throw std::logic_error("the package version is not a semantic version");
    return PackageInfo{std::string(PACKAGE_NAME), *version, std::string(PACKAGE_SHORT_NAME)};
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    // The build part is split off first, at the first '+', and the pre-release next, at the first
    // '-' of what remains: "1.2.3-rc.1+b.7" gives build "b.7", pre-release "rc.1" and core
    // "1.2.3".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (auto minus = text.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(text.substr(minus + 1));
        text = text.substr(0, minus);
    }
    auto first = text.find('.');
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto major = version_number(text.substr(0, first));
    auto minor = version_number(text.substr(first + 1, second - first - 1));
    auto patch = version_number(text.substr(second + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Read in the tray library for the context, and in the page view's library,
// which serves the files.
bool PageFileProvider::has(std::string_view key) const noexcept
{
    return find_page_file(key).has_value();
}

std::optional<std::vector<std::uint8_t>> PageFileProvider::get(std::string_view key) const
{
    return page_file_bytes(key);
}

AppContext build_app_context(const PageFileRecord& record)
{
    inject_start_fault(StartFault::context);
    AppConfig config;
    PageFileProvider pages(record.files);
    auto icon =
        start_fault_active(StartFault::icon) ? std::nullopt : decode_default_icon(record.app_icon_png);
    auto package = package_info(config.identity);
    return AppContext{config, pages, std::move(icon), std::move(package), app_permission_table()};
}

PageFileRecord embedded_page_file_record()
{
    return PageFileRecord{stored_page_files(), app_icon_png()};
}

} // namespace tavro::gui
