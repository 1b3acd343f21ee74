// The one form of the stand-ins for libraries opened on first use, under both
// failure policies: a stand-in forwards to the real function once its library
// is there; when it is not, the process ends with the loader's text and exit
// code 127, or the call gives the stated failure to its caller.
#include "lazy/lazy_library.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// zlib is on every system that has this program, and no test program links it.
tavro::lazy::LazyLibrary& zlib()
{
    static tavro::lazy::LazyLibrary lib("libz.so.1");
    return lib;
}

constexpr const char* ABSENT_LIBRARY = "libtavro-absent.so.0";

tavro::lazy::LazyLibrary& absent()
{
    static tavro::lazy::LazyLibrary lib(ABSENT_LIBRARY);
    return lib;
}

} // namespace

// The stand-ins, as the folder's own files define them: with the C name of
// the function they stand in for.
TAVRO_LAZY_FORWARD(zlib, ::tavro::lazy::end_process, const char*, zlibVersion, (void), ())
TAVRO_LAZY_FORWARD(zlib, ::tavro::lazy::fail_with(-1L), unsigned long, adler32,
                   (unsigned long adler, const unsigned char* buf, unsigned int len), (adler, buf, len))
TAVRO_LAZY_FORWARD(absent, ::tavro::lazy::fail_with(-1), int, tavro_absent_count, (int x), (x))
TAVRO_LAZY_FORWARD(absent, ::tavro::lazy::fail_with(nullptr), const char*, tavro_absent_name, (void), ())
TAVRO_LAZY_FORWARD(absent, ::tavro::lazy::fail_quietly, void, tavro_absent_notify, (int* counter), (counter))
TAVRO_LAZY_FORWARD(absent, ::tavro::lazy::end_process, int, tavro_absent_required, (void), ())
TAVRO_LAZY_FORWARD(zlib, ::tavro::lazy::end_process, int, tavro_absent_symbol_of_zlib, (void), ())

namespace tavro::lazy {
namespace {

TEST(LazyForward, ForwardsToTheRealFunctionOnceTheLibraryIsOpened)
{
    EXPECT_EQ(std::string_view(zlibVersion()).substr(0, 2), "1.");
    // Adler-32 of "Wikipedia", the example everyone checks it against.
    const std::string_view text = "Wikipedia";
    EXPECT_EQ(
        adler32(1, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size())),
        0x11E60398UL);
}

TEST(LazyForward, AFailingPolicyGivesItsFailureWhileTheLibraryIsMissing)
{
    EXPECT_EQ(tavro_absent_count(3), -1);
    EXPECT_EQ(tavro_absent_name(), nullptr);
    int counter = 0;
    tavro_absent_notify(&counter);
    EXPECT_EQ(counter, 0);
    // And again: the failed lookup is kept, not repeated into something else.
    EXPECT_EQ(tavro_absent_count(4), -1);
}

TEST(LazyForwardDeathTest, EndingPolicyEndsAsTheLoaderWouldWhenTheLibraryIsMissing)
{
    EXPECT_EXIT(tavro_absent_required(), ::testing::ExitedWithCode(EXIT_LIBRARY_MISSING),
                "^tavro: libtavro-absent\\.so\\.0: cannot open shared object file");
}

TEST(LazyForwardDeathTest, EndingPolicyEndsWhenTheLibraryLacksTheSymbol)
{
    EXPECT_EXIT(tavro_absent_symbol_of_zlib(), ::testing::ExitedWithCode(EXIT_LIBRARY_MISSING),
                "^tavro: .*libz\\.so\\.1: undefined symbol: tavro_absent_symbol_of_zlib");
}

TEST(LazyLibrary, FindsASymbolOnlyWhenLibraryAndSymbolAreThere)
{
    LazyLibrary lib("libz.so.1");
    EXPECT_NE(lib.symbol<const char* (*)()>("zlibVersion"), nullptr);
    EXPECT_EQ(lib.symbol<const char* (*)()>("tavro_absent"), nullptr);
    LazyLibrary missing(ABSENT_LIBRARY);
    EXPECT_EQ(missing.symbol<const char* (*)()>("zlibVersion"), nullptr);
}

} // namespace
} // namespace tavro::lazy
