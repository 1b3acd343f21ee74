// The application may end while commands run and clearing threads sleep: the
// process still ends with code 0 and says nothing (no crash, no sanitizer
// report, no exception at exit).

#include "pagecommands_fixture.hpp"

#include "support/xvfb_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

using nlohmann::json;

TEST(PageCommandsExit, EndingWhileTasksAndClearingThreadsRunIsClean)
{
    test::XvfbServer xvfb;
    test::VaultPeer peer(json::array({{{"id", 1}, {"name", "Een"}, {"password", "een"}}}));
    peer.server.command({{"cmd", "delay"}, {"ms", 300}});
    test::TempDir dir;
    test::SettingsFile settings;
    settings.server_url = peer.server.base_url();
    settings.key_path = peer.key;
    settings.clear_seconds = 30;
    test::write_settings(dir.file("config.json"), settings);

    for (const std::string how : {"exit", "return"}) {
        SCOPED_TRACE(how);
        test::RunOptions options;
        options.argv = {TAVRO_PAGECOMMANDS_EXIT_HELPER, how};
        options.env = {{"TAVRO_CONFIG", dir.file("config.json")}};
        test::RunResult r = test::run(options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "copy: 30\n");
        EXPECT_EQ(r.err, "");
        EXPECT_GT(peer.server.requests().size(), 2u) << "the burst was in flight";
        peer.server.clear();
        peer.server.command({{"cmd", "delay"}, {"ms", 300}});
    }
}

} // namespace
} // namespace tavro
