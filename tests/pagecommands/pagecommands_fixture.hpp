#pragma once
// Calls to the page command dispatcher as the shell makes them, without a
// GUI: a call with a responder that records what comes back, a clock that
// tests move by hand, and settings files for the commands to load.

#include "pagecommands/app_state.hpp"
#include "pagecommands/call.hpp"
#include "pagecommands/dispatcher.hpp"
#include "support/agent_fixture.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::test {

using namespace std::chrono_literals;

// The monotonic clock plus an offset that the test moves forward.
class TestClock {
public:
    TestClock();
    pagecommands::NowSource source() const;
    void advance(std::chrono::seconds by);

private:
    std::shared_ptr<std::atomic<std::int64_t>> offset_seconds_;
};

// One call of the page. The responder shares its record with the test, so an
// answer that comes late is still counted, never written to freed memory.
class PageCall {
public:
    PageCall(std::string command, pagecommands::CallBody body);
    static PageCall json(std::string command, std::string arguments = "{}");
    static PageCall raw(std::string command, std::string bytes);

    pagecommands::Call& call() { return call_; }

    // The first answer, waiting up to `timeout`; none when nothing came.
    std::optional<pagecommands::Reply> wait(std::chrono::milliseconds timeout = 60s);
    // How many times the responder was called (the page takes exactly one).
    int answers() const;
    // The responder is gone: no answer can come any more.
    bool closed() const;
    // The responder is gone without having answered: the call was dropped.
    bool dropped_unanswered() const;

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<pagecommands::Reply> replies;
    };
    PageCall(std::string command, pagecommands::CallBody body, std::shared_ptr<Record> record,
             std::shared_ptr<int> alive);

    std::shared_ptr<Record> record_;
    std::weak_ptr<void> responder_alive_;
    pagecommands::Call call_;
};

// Dispatches a call and waits for its answer; fails the test when the name is
// not handled or no answer comes.
pagecommands::Reply page(const std::shared_ptr<pagecommands::AppState>& state, const std::string& command,
                         const std::string& arguments = "{}", const pagecommands::ShellHooks& hooks = {});

struct SettingsFile {
    std::string server_url;
    std::string key_source = "file";
    std::string key_path;
    std::string agent_key;
    unsigned clear_seconds = 30;

    nlohmann::json to_json() const;
};

void write_settings(const std::string& path, const SettingsFile& settings);

// A reply's text: the JSON on success, "error: " and the text on failure.
std::string describe(const pagecommands::Reply& reply);

// The test vault server's state entry for a key file and its entries.
nlohmann::json vault_key(const std::string& key_path, nlohmann::json entries);

// An unprotected key file and the test vault server holding its entries.
struct VaultPeer {
    explicit VaultPeer(const nlohmann::json& entries);
    TempDir keys;
    std::string key;
    VaultServer server;
};

// --- the clipboard as another program sees it (xclip on the test's X server)

// What another program reads from the clipboard; none when there is no text.
std::optional<std::string> clipboard_text();
// Another program copies `text` and keeps the clipboard until it loses it;
// returns once it owns the clipboard.
Process copy_in_other_program(const TempDir& dir, const std::string& text);
// Polls until `done` holds; false when `timeout` passes first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace tavro::test
