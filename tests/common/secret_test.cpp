// What a freed C++ block keeps: nothing, whichever form of operator delete
// gave it back, the aligned ones that a library may use included. Built
// without the sanitizers only: their allocators keep freed blocks aside
// unwiped on purpose.

#include "common/secret.hpp"
#include "support/memory_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

namespace tavro {
namespace {

constexpr auto SECRET = test::masked_secret("vrijgegeven-blok-31877-wachtwoord");
constexpr std::size_t BLOCK = 184;
// Past what malloc writes into a block it takes back (its list pointers), so
// that only a wipe can have removed the secret.
constexpr std::size_t AT = 64;
constexpr std::align_val_t ALIGN{64};

// Each case's secret ends in a letter of its own, so that what one case
// leaves behind is not counted by another.
char tag = 'a';

std::array<std::uint8_t, SECRET.size() + 1> masked_tagged()
{
    std::array<std::uint8_t, SECRET.size() + 1> masked{};
    std::copy(SECRET.begin(), SECRET.end(), masked.begin());
    masked.back() = static_cast<std::uint8_t>(tag ^ test::SECRET_MASK);
    return masked;
}

void* filled(void* block)
{
    auto* bytes = static_cast<volatile std::uint8_t*>(block);
    for (std::size_t i = 0; i < SECRET.size(); ++i)
        bytes[AT + i] = static_cast<std::uint8_t>(SECRET[i] ^ test::SECRET_MASK);
    bytes[AT + SECRET.size()] = static_cast<std::uint8_t>(tag);
    return block;
}

struct alignas(64) OverAligned {
    std::uint8_t bytes[BLOCK];
};

struct Form {
    const char* name;
    void (*allocate_fill_and_free)();
    std::size_t left;
};

const Form FORMS[] = {
    {"plain", [] { ::operator delete(filled(::operator new(BLOCK))); }, 0},
    {"sized", [] { ::operator delete(filled(::operator new(BLOCK)), BLOCK); }, 0},
    {"array", [] { ::operator delete[](filled(::operator new[](BLOCK))); }, 0},
    {"array_sized", [] { ::operator delete[](filled(::operator new[](BLOCK)), BLOCK); }, 0},
    {"nothrow", [] { ::operator delete(filled(::operator new(BLOCK, std::nothrow)), std::nothrow); }, 0},
    {"array_nothrow",
     [] { ::operator delete[](filled(::operator new[](BLOCK, std::nothrow)), std::nothrow); }, 0},
    {"aligned", [] { ::operator delete(filled(::operator new(BLOCK, ALIGN)), ALIGN); }, 0},
    {"aligned_sized", [] { ::operator delete(filled(::operator new(BLOCK, ALIGN)), BLOCK, ALIGN); }, 0},
    {"aligned_array", [] { ::operator delete[](filled(::operator new[](BLOCK, ALIGN)), ALIGN); }, 0},
    {"aligned_array_sized", [] { ::operator delete[](filled(::operator new[](BLOCK, ALIGN)), BLOCK, ALIGN); },
     0},
    {"aligned_nothrow",
     [] { ::operator delete(filled(::operator new(BLOCK, ALIGN, std::nothrow)), ALIGN, std::nothrow); }, 0},
    {"aligned_array_nothrow",
     [] { ::operator delete[](filled(::operator new[](BLOCK, ALIGN, std::nothrow)), ALIGN, std::nothrow); },
     0},
    // What a library writes: new and delete of an over-aligned type.
    {"over_aligned_object", [] { delete static_cast<OverAligned*>(filled(new OverAligned)); }, 0},
    // The scan sees a freed block: malloc's own free leaves the bytes.
    {"free_alone", [] { std::free(filled(std::malloc(BLOCK))); }, 1},
};

void PrintTo(const Form& form, std::ostream* out)
{
    *out << form.name;
}

class FreedBlock : public ::testing::TestWithParam<Form> {};

TEST_P(FreedBlock, HoldsNothingOfTheSecret)
{
    // The replacements come with the rest of common/secret.cpp, which a
    // program links in by using it.
    secure_wipe(nullptr, 0);
    const auto form = std::find_if(std::begin(FORMS), std::end(FORMS),
                                   [](const Form& f) { return f.name == GetParam().name; });
    tag = static_cast<char>('a' + (form - std::begin(FORMS)));
    GetParam().allocate_fill_and_free();
    EXPECT_EQ(test::count_in_own_memory(masked_tagged()), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Forms, FreedBlock, ::testing::ValuesIn(FORMS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro
