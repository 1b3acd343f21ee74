#include "source_writer.hpp"

#include <array>

namespace tavro::embed {

namespace {

void write_hex_byte(std::string& out, std::uint8_t byte)
{
    constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += "0x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
    out += ',';
}

void write_array(std::string& out, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    out += "alignas(16) const std::uint8_t " + name + "[" + std::to_string(bytes.size()) + "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out += "\n    ";
        write_hex_byte(out, bytes[i]);
    }
    out += "\n};\n";
}

// Keys (the tool's own constants) and the hash source (Base64) hold no quote
// or backslash, so they go into literals as they are.
std::string literal(const std::string& text)
{
    return '"' + text + '"';
}

void write_table(std::string& out, const EmbeddedData& data)
{
    out += "constinit const StoredPageFile files[slot_count] = {\n";
    for (std::size_t i = 0; i < data.slots.size(); ++i) {
        const std::string name = "stored_" + std::to_string(i);
        out += "    {" + literal(data.slots[i].key) + ", {" + name + ", sizeof " + name + "}},\n";
    }
    out += "};\nconstinit const std::size_t served_sizes[slot_count] = {";
    for (const auto& slot : data.slots)
        out += std::to_string(slot.served_size) + ", ";
    out += "};\n";
}

} // namespace

std::string generated_source(const EmbeddedData& data)
{
    std::string out = "// Generated at build time by tavro-embed from ui/ and icons/; do not edit.\n"
                      "#include \"gui/pagefiles/embedded.hpp\"\n\n"
                      "namespace tavro::gui::embedded {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < data.slots.size(); ++i)
        write_array(out, "stored_" + std::to_string(i), data.slots[i].stored);
    write_array(out, "app_icon_bytes", data.app_icon);
    out += "\n} // namespace\n\n";
    out += "static_assert(slot_count == " + std::to_string(data.slots.size()) + ");\n";
    out += "constinit const std::uint64_t hash_seed = " + std::to_string(data.seed) + "ULL;\n";
    write_table(out, data);
    out +=
        "constinit const std::string_view script_hash_source = " + literal(data.script_hash_source) + ";\n";
    out += "constinit const std::span<const std::uint8_t> app_icon{app_icon_bytes, sizeof app_icon_bytes};\n";
    out += "\n} // namespace tavro::gui::embedded\n";
    return out;
}

} // namespace tavro::embed
