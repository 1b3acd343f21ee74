// The clipboard on an X server that tavro has to itself. Such a server resets
// when its last client leaves (as X servers do unless told otherwise), and a
// connection made while it resets is dropped. Each round here is a `get
// --copy` on it: the round's connection is the server's only one and ends
// with the round. A reset runs the keymap compiler, so a round takes a tenth
// of a second or more: this program runs on its own.

#include "clipboard/clipboard.hpp"
#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro {

using clipboard::new_system_clipboard;

namespace {

TEST(ClipboardOnAnIdleServer, TwoHundredConnectionsInARowAllSucceed)
{
    test::XvfbServer xvfb(test::LastClientLeaves::reset);
    constexpr int ROUNDS = 200;
    int failures = 0;
    std::string first_error;
    for (int round = 0; round < ROUNDS; ++round) {
        auto clipboard = new_system_clipboard();
        if (!clipboard && failures++ == 0)
            first_error = clipboard.error();
    }
    EXPECT_EQ(failures, 0) << "first: " << first_error;
}

} // namespace
} // namespace tavro
