/*
 * Checks how the entry point chooses between the tray and the command line from the arguments, and
 * what each path returns when run as a process. choose_face is tested from a case table and
 * cross-checked against the command line's own tables of command words and options, so a word or
 * option added there is covered here without a new case. The process tests run the built
 * executable: one copy sits alone in a folder with no tray library beside it, and one normal run
 * takes the command line.
 */
#include "entry.hpp"

#include "cli/command_table.hpp"
#include "common/facts.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tavro {

namespace {

// One argument list and the face that choose_face must pick for it.
struct FaceCase {
    std::vector<std::string> args;
    Face face;
};

class ChooseFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ChooseFace, PicksTheFaceFromTheFirstWord)
{
    EXPECT_EQ(choose_face(GetParam().args), GetParam().face);
}

// The first argument that is neither an option nor an option's value decides, and the match is
// case-sensitive, so "Search" and an empty word both pick the tray. --server takes the next
// argument as its value even when that argument is empty or a command word, while --server=x takes
// nothing more. With no deciding word, flags such as -V or --help still pick the command line. A
// first word of gui decides before any later --help.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ChooseFace,
    ::testing::Values(
        FaceCase{{}, Face::tray}, FaceCase{{"search"}, Face::command_line}, FaceCase{{"gui"}, Face::tray},
        FaceCase{{"Search"}, Face::tray}, FaceCase{{"--json"}, Face::tray}, FaceCase{{"--show"}, Face::tray},
        FaceCase{{"-c", "get", "mail"}, Face::command_line}, FaceCase{{"--server", "search"}, Face::tray},
        FaceCase{{"--key", "search", "get"}, Face::command_line}, FaceCase{{"--length"}, Face::tray},
        FaceCase{{"", "search"}, Face::tray}, FaceCase{{"--server", "", "search"}, Face::command_line},
        FaceCase{{"-V"}, Face::command_line}, FaceCase{{"--json", "--help"}, Face::command_line},
        FaceCase{{"gui", "--help"}, Face::tray}, FaceCase{{"-x", "search"}, Face::command_line},
        FaceCase{{"--server=x", "config"}, Face::command_line}, FaceCase{{"-", "key"}, Face::command_line},
        FaceCase{{"help"}, Face::command_line},
        FaceCase{{"--username", "u", "--url", "x", "--field", "f", "add"}, Face::command_line}));

// Every word that the command line runs starts it, and every option that
// takes a value hides that value from the choice, whatever the value is.
TEST(ChooseFaceByTable, AgreesWithTheCommandLinesWordsAndOptions)
{
    for (const auto& command : cli::CLI_COMMANDS) {
        for (auto word : command.words) {
            if (!word.empty()) {
                EXPECT_EQ(choose_face({std::string(word)}), Face::command_line) << word;
            }
        }
    }
    for (const auto& option : cli::OPTIONS) {
        const std::string name(option.name);
        // For an option that takes a value, "search" is consumed as that value and no word is
        // left, so the tray is chosen. In the second call "gui" is consumed instead, so "search"
        // decides.
        const Face expected = option.takes_value() ? Face::tray : Face::command_line;
        EXPECT_EQ(choose_face({name, "search"}), expected) << name;
        EXPECT_EQ(choose_face({name, "gui", "search"}),
                  option.takes_value() ? Face::command_line : Face::tray)
            << name;
    }
}

TEST(Entry, TrayPathWithoutTheTrayLibraryExitsWith101AndTheLoaderReason)
{
    // The build puts the library beside the executable; a copy of the
    // executable alone in a folder of its own (and no ../lib) has none.
    test::TempDir home;
    std::filesystem::create_directory(home.file("bin"));
    const std::string lonely = home.file("bin/tavro");
    std::filesystem::copy_file(test::tavro_binary(), lonely);
    // All three lists choose the tray, so each must reach the loader and fail in the same way,
    // with nothing written to standard output.
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"gui"}, std::vector<std::string>{"--show"}}) {
        test::RunOptions options;
        options.argv = {lonely};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = {{"TAVRO_CONFIG", home.file("config.json")}};
        auto r = test::run(options);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.out, "");
        // rfind at 0 is a prefix check. The loader's reason follows the prefix and must name the
        // library it could not load.
        EXPECT_EQ(r.err.rfind("Tavro kon niet starten: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("libtavro-tray.so"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
}

TEST(Entry, CommandLinePathReturnsTheCommandsExitCode)
{
    auto ok = test::run_tavro({"--version"});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "tavro " + std::string(VERSION) + "\n");
    // -x is not a known option, but choose_face still picks the command line for it (see the cases
    // above), so the command line reports it with exit code 1 and the tray never starts.
    auto bad = test::run_tavro({"-x", "search"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "tavro: Onbekend commando -x. Zie `tavro --help`.\n");
}

} // namespace
} // namespace tavro
