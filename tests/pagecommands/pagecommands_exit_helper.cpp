// Ends the process the way the shell's "Afsluiten" does, while tasks wait on a
// slowed vault server and a clearing thread sleeps: wipe_secrets, then exit
// with code 0 without waiting for anything. Run by pagecommands_exit_test.
//
// Usage: pagecommands_exit_helper exit|return   (TAVRO_CONFIG and DISPLAY set)

#include "pagecommands_fixture.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using tavro::test::PageCall;

// Held the way a shell may hold it: destroyed by the static destructors.
std::shared_ptr<tavro::pagecommands::AppState> g_state;
std::vector<std::unique_ptr<PageCall>> g_calls;

PageCall& dispatch(const std::string& command, const std::string& arguments)
{
    g_calls.push_back(std::make_unique<PageCall>(PageCall::json(command, arguments)));
    tavro::pagecommands::invoke_handler(g_state, {}, g_calls.back()->call());
    return *g_calls.back();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view how = argc > 1 ? argv[1] : "exit";
    // Registered first, so it runs last: the process lingers after its whole
    // teardown while the workers go on, and a worker that trips over what the
    // teardown freed is caught and reported instead of cut short.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    g_state = tavro::pagecommands::make_app_state();
    dispatch("unlock", R"({"passphrase":"in het geheugen"})");
    // A finished copy leaves its clearing thread asleep for clear_seconds.
    auto copied = dispatch("copy", R"({"id":1})").wait(std::chrono::seconds(30));
    std::printf("copy: %s\n", copied ? tavro::test::describe(*copied).c_str() : "(no answer)");
    for (int i = 0; i < 20; ++i) {
        dispatch("list", R"({"force":true})");
        dispatch("copy", R"({"id":1})");
        dispatch("key_info", "{}");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tavro::pagecommands::wipe_secrets(*g_state);
    std::fflush(stdout);
    if (how == "return")
        return 0;
    std::exit(0);
}
