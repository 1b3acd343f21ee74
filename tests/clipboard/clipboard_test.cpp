// The clipboard against a real X server (Xvfb) with xclip as the other program.

#include "clipboard/clipboard.hpp"
#include "support/process.hpp"
#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tavro {

using clipboard::clear_clipboard_later;
using clipboard::clear_if_unchanged;
using clipboard::ClipboardAccess;
using clipboard::CopyNumber;
using clipboard::new_system_clipboard;
using clipboard::SharedClipboard;

namespace {

using namespace std::chrono_literals;
using test::Process;
using test::RunResult;

// Our clipboard lists this target and xclip's does not. That difference tells which program owns
// the clipboard.
constexpr std::string_view HINT_TARGET = "x-kde-passwordManagerHint";
constexpr auto XCLIP_TIMEOUT = 10s;
constexpr auto OTHER_OWNER_TIMEOUT = 10s;

// An empty target leaves xclip's default text request in place. Otherwise -t asks for that form.
RunResult xclip_out(std::string target = {})
{
    test::RunOptions options;
    options.argv = {"xclip", "-selection", "clipboard", "-o"};
    if (!target.empty())
        options.argv.insert(options.argv.end(), {"-t", target});
    options.timeout = XCLIP_TIMEOUT;
    return test::run(options);
}

// Whether the clipboard holds nothing another program can read.
bool clipboard_is_empty_for_others()
{
    RunResult r = xclip_out();
    // A failed read (no owner, or a refusal) and an empty text both count as nothing readable.
    return r.exit_code != 0 || r.out.empty();
}

// Creation failures become exceptions, so tests need not unwrap the result each time.
std::unique_ptr<ClipboardAccess> system_clipboard()
{
    auto clipboard = new_system_clipboard();
    if (!clipboard)
        throw std::runtime_error(clipboard.error());
    return std::move(*clipboard);
}

class ClipboardTest : public ::testing::Test {
protected:
    // One Xvfb for the whole suite, shared by all ClipboardTest tests and subclasses. Tests only
    // take and release the clipboard on it.
    static void SetUpTestSuite() { xvfb_ = new test::XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    // Another program (xclip, in the foreground so it can be stopped) copies
    // `text`; returns once xclip owns the clipboard, which tells apart from us
    // by its list of targets.
    Process copy_in_other_program(const std::string& text)
    {
        // The counter makes the file name unique per call, so one test can start several other
        // owners.
        const std::string file = dir_.file("other-" + std::to_string(copies_++));
        test::write_text_file(file, text);
        // exec makes the returned process xclip itself, so waiting on it or stopping it affects
        // xclip. -quiet keeps it in the foreground until it loses the clipboard.
        Process xclip =
            Process::spawn({"sh", "-c", "exec xclip -selection clipboard -quiet \"$0\" 2>/dev/null", file});
        const auto deadline = std::chrono::steady_clock::now() + OTHER_OWNER_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline) {
            // Our own clipboard's answer still lists the hint target. A listing without it means
            // xclip has taken over.
            RunResult targets = xclip_out("TARGETS");
            if (targets.exit_code == 0 && targets.out.find(HINT_TARGET) == std::string::npos)
                return xclip;
            std::this_thread::sleep_for(5ms);
        }
        // The xclip process is dropped here; its handling then depends on Process's destructor.
        throw std::runtime_error("xclip did not take the clipboard");
    }

    static test::XvfbServer* xvfb_;
    test::TempDir dir_;
    int copies_ = 0;
};

test::XvfbServer* ClipboardTest::xvfb_ = nullptr;

TEST_F(ClipboardTest, CopiedTextIsClearedAfterTheDelayWhenStillThere)
{
    auto clipboard = system_clipboard();
    // Copies the text so this test's own clipboard owns the clipboard before the delay.
    ASSERT_TRUE(clipboard->set_text("geheim-1"));
    // Stands in for the clearing delay before the comparison.
    std::this_thread::sleep_for(1s);
    // Returns true because the clipboard still holds exactly the text that was copied.
    EXPECT_TRUE(clear_if_unchanged(*clipboard, "geheim-1"));
    // After clearing, reading back through the same handle finds no text at all.
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    EXPECT_TRUE(clipboard_is_empty_for_others());
}

TEST_F(ClipboardTest, TextThatIsNotExactlyTheCopiedOneIsLeftAlone)
{
    const std::string copied = "Geheim-1";
    // Each variant differs from the copied text only by case, surrounding whitespace, a line feed
    // or a missing last character. The comparison must be exact byte for byte.
    for (const std::string other : {"iets anders", "geheim-1", "GEHEIM-1", " Geheim-1", "Geheim-1 ",
                                    "Geheim-1\n", "\tGeheim-1", "Geheim-"}) {
        SCOPED_TRACE("other program copied [" + other + "]");
        // A new clipboard handle per iteration, so each case starts with us as owner.
        auto clipboard = system_clipboard();
        ASSERT_TRUE(clipboard->set_text(copied));
        Process xclip = copy_in_other_program(other);
        // Returns false because the text no longer matches exactly what was copied.
        EXPECT_FALSE(clear_if_unchanged(*clipboard, copied));
        RunResult read = xclip_out();
        EXPECT_EQ(read.exit_code, 0);
        // The other program's text survives the check and still reads back unchanged.
        EXPECT_EQ(read.out, other);
    }
}

TEST_F(ClipboardTest, SameTextCopiedAgainByAnotherProgramIsCleared)
{
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->set_text("geheim-1"));
    Process xclip = copy_in_other_program("geheim-1");
    // The comparison is by text, not by owner. Identical text copied by another program is still
    // cleared.
    EXPECT_TRUE(clear_if_unchanged(*clipboard, "geheim-1"));
    EXPECT_TRUE(clipboard_is_empty_for_others());
    // xclip exits with 0 once it loses the clipboard, which confirms that clearing took ownership.
    EXPECT_EQ(xclip.wait(XCLIP_TIMEOUT), 0) << "xclip keeps the clipboard until it loses it";
}

CopyNumber copy_through(SharedClipboard& shared, std::string_view text)
{
    // Copying goes through the shared lock, so it cannot interleave with a clearing thread.
    auto lock = shared.lock();
    if (!lock)
        throw std::runtime_error(lock.error());
    auto copied = lock->copy(text);
    if (!copied)
        throw std::runtime_error(copied.error());
    // The returned number identifies this copy for clear_clipboard_later.
    return *copied;
}

struct OverlapCase {
    std::string name;
    std::string first;
    std::string second;
};

class OverlappingCopies : public ClipboardTest, public ::testing::WithParamInterface<OverlapCase> {};

// Each clearing clears only its own copy: an earlier one leaves a later copy
// alone even when the text is the same, since the user was told the later
// copy's time.
TEST_P(OverlappingCopies, EachClearsOnlyItsOwnCopy)
{
    const OverlapCase& c = GetParam();
    // Both clearing threads and the test hold the same shared clipboard.
    auto shared = std::make_shared<SharedClipboard>(system_clipboard());
    CopyNumber first = copy_through(*shared, c.first);
    // Joined on every way out, so that a failed assertion is reported rather
    // than ending the program through a thread left joinable.
    std::jthread clear_first(clear_clipboard_later, SecretString(c.first), 1s, shared, first);
    CopyNumber second = copy_through(*shared, c.second);
    // The second's later deadline leaves a second between the two clearings;
    // holding the lock keeps the second one out while we look.
    std::jthread clear_second(clear_clipboard_later, SecretString(c.second), 2s, shared, second);
    // About one second in: the first clearing has run and returned.
    clear_first.join();
    {
        auto lock = shared->lock();
        ASSERT_TRUE(lock);
        // With the lock held, the second clearing cannot run before the read. In the "Same" case
        // only the copy number, not the text, kept the first clearing from acting.
        EXPECT_EQ(xclip_out().out, c.second);
    }
    // About two seconds in: the second clearing matches both the newest copy and the text.
    clear_second.join();
    EXPECT_TRUE(clipboard_is_empty_for_others());
}

// The case names become the test name suffixes.
INSTANTIATE_TEST_SUITE_P(Texts, OverlappingCopies,
                         ::testing::Values(OverlapCase{"Different", "wachtwoord-A", "wachtwoord-B"},
                                           OverlapCase{"Same", "geheim-1", "geheim-1"}),
                         [](const auto& info) { return info.param.name; });

// A copy that failed changed nothing: the earlier copy is still there, and so
// is its clearing.
TEST_F(ClipboardTest, AFailedCopyLeavesTheEarlierClearingInPlace)
{
    auto shared = std::make_shared<SharedClipboard>(system_clipboard());
    CopyNumber copied = copy_through(*shared, "geheim-1");
    {
        auto lock = shared->lock();
        ASSERT_TRUE(lock);
        // One mebibyte is too large to copy, as the large-text test shows, so the copy fails.
        EXPECT_FALSE(lock->copy(std::string(1024 * 1024, 'y')));
        // A failed copy does not advance the newest copy number.
        EXPECT_TRUE(lock->is_newest(copied));
    }
    // A zero delay runs the clearing at once on this thread.
    clear_clipboard_later(SecretString("geheim-1"), 0s, shared, copied);
    EXPECT_TRUE(clipboard_is_empty_for_others());
}

// The newest copy's clearing still compares the text: what another program
// copied since stays.
TEST_F(ClipboardTest, TheNewestClearingStillLeavesWhatAnotherProgramCopied)
{
    auto shared = std::make_shared<SharedClipboard>(system_clipboard());
    CopyNumber copied = copy_through(*shared, "geheim-1");
    Process xclip = copy_in_other_program("van een ander");
    // Even as the newest copy, the clearing compares the text and finds another program's text.
    clear_clipboard_later(SecretString("geheim-1"), 0s, shared, copied);
    EXPECT_EQ(xclip_out().out, "van een ander");
}

TEST_F(ClipboardTest, ClearingThreadLeavesABrokenClipboardAlone)
{
    auto shared = std::make_shared<SharedClipboard>(system_clipboard());
    // The exception leaves the scope while the lock is held, which marks the shared clipboard as
    // unusable.
    EXPECT_THROW(
        {
            auto lock = shared->lock();
            ASSERT_TRUE(lock);
            ASSERT_TRUE(lock->copy("geheim-1"));
            throw std::runtime_error("fault while holding the clipboard");
        },
        std::runtime_error);
    auto again = shared->lock();
    ASSERT_FALSE(again);
    // Every later lock fails with this message.
    EXPECT_EQ(again.error(), "Klembord vergrendeld");
    // With no lock to be had, the clearing does nothing, whatever copy number it is given.
    clear_clipboard_later(SecretString("geheim-1"), 0s, shared, 1);
    // Our copy from before the fault is still served.
    EXPECT_EQ(xclip_out().out, "geheim-1");
}

struct ReadCase {
    std::string text;
    std::string target;                  // as xclip asks for it
    std::optional<std::string> expected; // none: refused
};

class OthersRead : public ClipboardTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(OthersRead, OurTextWhileWeHoldIt)
{
    const ReadCase& c = GetParam();
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->set_text(c.text));
    // The test's own thread waits in xclip meanwhile: only the service answers.
    RunResult read = xclip_out(c.target);
    // A timeout would mean the service never answered. Both a reply and a refusal must come back
    // promptly.
    ASSERT_FALSE(read.timed_out);
    if (c.expected) {
        EXPECT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(read.out, *c.expected);
    } else {
        EXPECT_NE(read.exit_code, 0);
        EXPECT_EQ(read.out, "");
    }
}

// STRING is served as Latin-1: "ä" becomes 0xE4 and "ß" becomes 0xDF. "€" has no Latin-1 form, so
// that request is refused. The hint target answers "secret", an unknown target is refused, and
// empty text is served as empty.
INSTANTIATE_TEST_SUITE_P(Targets, OthersRead,
                         ::testing::Values(ReadCase{"geheim-1", "", "geheim-1"},
                                           ReadCase{"wächtwoord €-ß-🔑", "UTF8_STRING", "wächtwoord €-ß-🔑"},
                                           ReadCase{"wächtwoord €-ß-🔑", "TEXT", "wächtwoord €-ß-🔑"},
                                           ReadCase{"ascii only", "STRING", "ascii only"},
                                           ReadCase{"wächtwoord-ß", "STRING",
                                                    "w\xE4"
                                                    "chtwoord-\xDF"},
                                           ReadCase{"wächtwoord €", "STRING", std::nullopt},
                                           ReadCase{"geheim-1", std::string(HINT_TARGET), "secret"},
                                           ReadCase{"geheim-1", "image/png", std::nullopt},
                                           ReadCase{"", "UTF8_STRING", ""}));

TEST_F(ClipboardTest, TargetsListTheFormsWeServe)
{
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->set_text("geheim-1"));
    RunResult targets = xclip_out("TARGETS");
    ASSERT_EQ(targets.exit_code, 0);
    // xclip prints one target name per line, so each name is looked for with its line feed to
    // avoid matching part of a longer name.
    for (std::string_view target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "x-kde-passwordManagerHint"})
        EXPECT_NE(targets.out.find(std::string(target) + "\n"), std::string::npos) << target;
}

TEST_F(ClipboardTest, LargeTextIsServedWholeOrRefused)
{
    auto clipboard = system_clipboard();
    const std::string large(200 * 1024, 'x');
    ASSERT_TRUE(clipboard->set_text(large));
    // 200 KiB comes back whole.
    EXPECT_EQ(xclip_out().out, large);

    // 1 MiB is refused at set_text instead of being served in part.
    auto too_large = clipboard->set_text(std::string(1024 * 1024, 'y'));
    ASSERT_FALSE(too_large);
    // The library's message is passed through with a Dutch prefix.
    EXPECT_EQ(too_large.error(), "Kopiëren mislukt: Unknown error while interacting with the clipboard: "
                                 "Could not place the specified text to the clipboard");
}

struct ForeignCase {
    std::string name;
    std::string other;                   // what the other program copied
    std::optional<std::string> expected; // what get_text gives
};

class ForeignText : public ClipboardTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignText, IsReadAsUtf8UpToTheFirstNul)
{
    auto clipboard = system_clipboard();
    // Here xclip owns the clipboard, so get_text reads another program's text.
    Process xclip = copy_in_other_program(GetParam().other);
    auto text = clipboard->get_text();
    // The test fails at once if the text is present when it should not be, or missing when it
    // should be there.
    ASSERT_EQ(text.has_value(), GetParam().expected.has_value());
    if (text) {
        EXPECT_EQ(text->view(), *GetParam().expected);
    }
}

// Text is cut at the first NUL, so "abc\0def" reads as "abc". Bytes that are not valid UTF-8 give
// no text at all, not a partial or replaced one.
INSTANTIATE_TEST_SUITE_P(Owners, ForeignText,
                         ::testing::Values(ForeignCase{"Ascii", "geheim-1", "geheim-1"},
                                           ForeignCase{"NonAscii", "wächtwoord €-🔑", "wächtwoord €-🔑"},
                                           ForeignCase{"Empty", "", ""},
                                           ForeignCase{"CutAtNul", std::string("abc\0def", 7), "abc"},
                                           ForeignCase{"NotUtf8", "\xFF\xFEgeheim", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ClipboardTest, NothingToReadWithoutAnOwner)
{
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->clear_clipboard()); // gives up whatever an earlier test left
    // No owner is not an empty text.
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    // The comparison fails even against the empty string.
    EXPECT_FALSE(clear_if_unchanged(*clipboard, ""));
}

TEST_F(ClipboardTest, AnOwnerThatDoesNotAnswerGivesNoText)
{
    auto clipboard = system_clipboard();
    Process xclip = copy_in_other_program("geheim-1");
    // SIGSTOP makes the owner unable to answer requests.
    ASSERT_EQ(kill(xclip.pid(), SIGSTOP), 0);
    // The silent owner makes the read give up with no text instead of blocking the test.
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    // Taking the clipboard needs nothing from the silent owner.
    EXPECT_TRUE(clipboard->set_text("geheim-2"));
    // After SIGCONT, xclip sees it has lost the clipboard and exits.
    kill(xclip.pid(), SIGCONT);
    EXPECT_EQ(xclip.wait(XCLIP_TIMEOUT), 0);
    // The text copied while xclip was stopped is what others now read.
    EXPECT_EQ(xclip_out().out, "geheim-2");
}

TEST_F(ClipboardTest, ClearingTakesTheClipboardFromAnotherProgram)
{
    auto clipboard = system_clipboard();
    Process xclip = copy_in_other_program("van een ander");
    // Clearing takes ownership instead of just releasing it.
    ASSERT_TRUE(clipboard->clear_clipboard());
    EXPECT_EQ(xclip.wait(XCLIP_TIMEOUT), 0);
    RunResult read = xclip_out();
    EXPECT_EQ(read.exit_code, 0);
    // After clearing, the clipboard answers with an empty text (exit 0), not a refusal.
    EXPECT_EQ(read.out, "");
}

TEST_F(ClipboardTest, HandlesShareOneService)
{
    auto first = system_clipboard();
    auto second = system_clipboard();
    ASSERT_TRUE(first->set_text("geheim-1"));
    // The second handle reads the text that the first handle set.
    auto text = second->get_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), "geheim-1");
    first.reset();
    // The first handle's text stays readable, since the second handle still exists.
    EXPECT_EQ(xclip_out().out, "geheim-1") << "the service lives while a handle does";
    second.reset();
    EXPECT_TRUE(clipboard_is_empty_for_others()) << "the last handle ends the service";
}

// The socket descriptors a child process inherits from us.
std::string inherited_sockets()
{
    test::RunOptions options;
    // $$ is the child shell's own pid, so the loop lists the shell's inherited descriptors. Only
    // socket descriptors are kept, sorted so the listing compares equal across runs.
    options.argv = {"sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep '^socket:' | sort"};
    return test::run(options).out;
}

TEST_F(ClipboardTest, ChildProcessesDoNotInheritTheConnection)
{
    const std::string before = inherited_sockets();
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->set_text("geheim-1"));
    // An unchanged list means the X connection is not passed on to child processes.
    EXPECT_EQ(inherited_sockets(), before);
}

// Sets or unsets DISPLAY for one test and puts it back after.
class DisplayVariable {
public:
    // A null value unsets DISPLAY, and any other value, empty included, is set as given. The old
    // value is saved first so the destructor can restore it.
    explicit DisplayVariable(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            old_ = old;
        value ? setenv("DISPLAY", value, 1) : unsetenv("DISPLAY");
    }
    // Restores the old value, or unsets DISPLAY if none was set before.
    ~DisplayVariable() { old_ ? setenv("DISPLAY", old_->c_str(), 1) : unsetenv("DISPLAY"); }

private:
    std::optional<std::string> old_;
};

TEST(ClipboardWithoutDisplay, CreationFailsWithADutchMessage)
{
    struct Case {
        const char* display;
        std::string message;
    };
    for (const Case& c :
         {Case{nullptr, "Geen klembord beschikbaar: de omgevingsvariabele DISPLAY is niet ingesteld."},
          Case{"", "Geen klembord beschikbaar: de omgevingsvariabele DISPLAY is niet ingesteld."},
          Case{":4242", "Geen klembord beschikbaar: kan geen verbinding maken met de X-server (:4242)."},
          Case{"geen-display", "Geen klembord beschikbaar: kan geen verbinding maken met de X-server "
                               "(geen-display)."}}) {
        DisplayVariable display(c.display);
        auto clipboard = new_system_clipboard();
        ASSERT_FALSE(clipboard);
        EXPECT_EQ(clipboard.error(), c.message);
    }
}

TEST(ClipboardLostServer, OperationsFailAndTheProcessLivesOn)
{
    // A private X server, separate from the suite's, so stopping it harms no other test.
    test::XvfbServer xvfb;
    auto clipboard = system_clipboard();
    ASSERT_TRUE(clipboard->set_text("geheim-1"));
    // Stopping the server cuts the clipboard's connection while the handle is still alive.
    xvfb.stop();

    const std::string lost =
        "Unknown error while interacting with the clipboard: The connection to the X server was lost";
    // Copying fails with an error value instead of ending the process.
    auto set = clipboard->set_text("geheim-2");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Kopiëren mislukt: " + lost);
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    auto cleared = clipboard->clear_clipboard();
    ASSERT_FALSE(cleared);
    // The clear error carries the library message without the copy prefix.
    EXPECT_EQ(cleared.error(), lost);
    // With the server gone, there is no text to compare, so nothing is reported as cleared.
    EXPECT_FALSE(clear_if_unchanged(*clipboard, "geheim-1"));
}

} // namespace
} // namespace tavro
