// fuzz-libs: tavro_url tavro_common
// Parses random bytes as a URL, alone or against one of a few bases (picked
// by the first byte). Whatever parses must parse again from its href to the
// same URL, the idempotence that the standard promises; the href without
// credentials must parse too.

#include "url/url.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> base_texts = {
    "https://user:pw@vault.example.com:8443/tavro/api/ssh/search?q=1#f",
    "file:///C:/dir/file",
    "sc://host/a/b?q",
    "sc:opaque",
    "http://[::1]/x/",
};

const tavro::url::Url* pick_base(std::uint8_t selector)
{
    static const std::array<tavro::url::Url, base_texts.size()> bases = [] {
        std::array<tavro::url::Url, base_texts.size()> parsed;
        for (std::size_t i = 0; i < base_texts.size(); ++i)
            parsed[i] = *tavro::url::parse_url(base_texts[i]);
        return parsed;
    }();
    std::size_t index = selector % (bases.size() + 1);
    return index < bases.size() ? &bases[index] : nullptr;
}

void check_reparse(const tavro::url::Url& url)
{
    tavro::Result<tavro::url::Url> again = tavro::url::parse_url(url.href());
    if (!again || !(*again == url) || again->href() != url.href())
        std::abort();
    if (!tavro::url::parse_url(url.href_without_credentials()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const tavro::url::Url* base = pick_base(data[0]);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    tavro::Result<tavro::url::Url> url = tavro::url::parse_url(input, base);
    if (url)
        check_reparse(*url);
    return 0;
}
