#include "cli/search_command.hpp"

#include "api/api_client.hpp"
#include "api/vault.hpp"
#include "cli/entry_filter.hpp"
#include "cli/identity.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro::cli {

using api::ApiClient;
using api::entry_list_to_json_pretty;
using api::EntryMeta;
using api::new_api_client;
using api::search_entries;
using config::Settings;
using config::validate_settings;

namespace {

constexpr std::string_view NOTHING_FOUND = "Niets gevonden.";

// "  (" and ")" around a user name.
constexpr std::size_t USERNAME_FRAME = 4;

std::size_t decimal_size(std::int64_t id)
{
    std::size_t size = id < 0 ? 2 : 1;
    for (; id <= -10 || id >= 10; id /= 10)
        ++size;
    return size;
}

// Exactly what the lines take when no text needs escaping. The buffer is had
// in one piece: grown step by step, 100,000 lines would be copied anew each
// time into fresh memory, and room left over is wiped, page by page, when
// the buffer is freed.
std::size_t result_lines_size(const std::vector<const EntryMeta*>& result)
{
    std::size_t size = 0;
    for (const EntryMeta* entry : result) {
        size += decimal_size(entry->id) + 1 + entry->name.size() + 1;
        if (!entry->username.empty())
            size += USERNAME_FRAME + entry->username.size();
    }
    return size;
}

// "id<TAB>name", and "  (username)" when there is one.
std::string result_lines(const std::vector<const EntryMeta*>& result, const Io& io)
{
    const ShownOut shown(io);
    std::string out;
    out.reserve(result_lines_size(result));
    for (const EntryMeta* entry : result) {
        out.append(std::to_string(entry->id));
        out.push_back('\t');
        out.append(shown(entry->name));
        if (!entry->username.empty()) {
            out.append("  (");
            out.append(shown(entry->username));
            out.push_back(')');
        }
        out.push_back('\n');
    }
    return out;
}

// The identity and the connection live for the vault call alone.
[[nodiscard]] Result<std::vector<EntryMeta>> fetch_entries(const Settings& settings, const std::string& query)
{
    auto signer = cli_signer(settings);
    if (!signer)
        return fail(std::move(signer.error()));
    ApiClient client = new_api_client(settings.server_url, *signer);
    return search_entries(client, query);
}

[[nodiscard]] Status write_result(const std::vector<const EntryMeta*>& result, bool json, const Io& io)
{
    if (json)
        return write_json_line(io, entry_list_to_json_pretty(result));
    if (result.empty()) {
        write_err_line(io, NOTHING_FOUND);
        return {};
    }
    return write_out(io, result_lines(result, io));
}

} // namespace

Status search_command(const CliOptions& options, const Settings& settings, const Io& io)
{
    if (auto valid = validate_settings(settings); !valid)
        return valid;
    if (auto text = require_utf8_arguments(options); !text)
        return text;
    // The service narrows by the query as typed; the console then narrows and
    // orders by its own rule.
    const std::string query = operand_text(options);
    auto entries = fetch_entries(settings, query);
    if (!entries)
        return fail(std::move(entries.error()));
    return write_result(filter_entries(*entries, query), options.json, io);
}

} // namespace tavro::cli
