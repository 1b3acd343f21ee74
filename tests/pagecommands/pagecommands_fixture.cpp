/*
 * Implements the helpers the page-command tests share. A PageCall's responder closure owns a
 * shared Record and a shared int. Each answer is appended to the Record under its mutex and wakes
 * any waiter. The weak pointer the PageCall keeps to the int expires once no copy of the closure
 * is left, which is how closed() knows no answer can come. page() pairs dispatch with a wait,
 * TestClock shifts the clock that the app state reads, and the xclip helpers read and take the
 * clipboard through child processes on the test's X display.
 */
#include "pagecommands_fixture.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace tavro::test {

// The offset lives on the heap and is shared with every closure that source() returns, so those
// closures stay valid after the TestClock is gone and see each advance() at once.
TestClock::TestClock() : offset_seconds_(std::make_shared<std::atomic<std::int64_t>>(0)) {}

pagecommands::NowSource TestClock::source() const
{
    // The offset is read on every call: after advance(59s) and then advance(1s), now is the
    // monotonic time plus 60 seconds.
    return [offset = offset_seconds_] {
        return pagecommands::MonotonicClock::now() + std::chrono::seconds(offset->load());
    };
}

void TestClock::advance(std::chrono::seconds by)
{
    offset_seconds_->fetch_add(by.count());
}

PageCall::PageCall(std::string command, pagecommands::CallBody body)
    : PageCall(std::move(command), std::move(body), std::make_shared<Record>(), std::make_shared<int>(0))
{
}

// The int is held only by the responder closure, because the constructor's parameter copy ends
// with it. responder_alive_ is a weak_ptr<void> to that int, so it expires when the last copy of
// the closure is destroyed, whether it answered or not.
PageCall::PageCall(std::string command, pagecommands::CallBody body, std::shared_ptr<Record> record,
                   std::shared_ptr<int> alive)
    : record_(record), responder_alive_(alive),
      call_(std::move(command), std::move(body), [record, alive](pagecommands::Reply reply) {
          // Every call appends, so a second answer shows as answers() == 2 instead of replacing
          // the first.
          std::lock_guard lock(record->mutex);
          record->replies.push_back(std::move(reply));
          record->answered.notify_all();
      })
{
}

PageCall PageCall::json(std::string command, std::string arguments)
{
    return PageCall(std::move(command),
                    pagecommands::CallBody{pagecommands::BodyKind::json, std::move(arguments)});
}

PageCall PageCall::raw(std::string command, std::string bytes)
{
    return PageCall(std::move(command),
                    pagecommands::CallBody{pagecommands::BodyKind::raw, std::move(bytes)});
}

std::optional<pagecommands::Reply> PageCall::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(record_->mutex);
    // The predicate covers an answer that came before the wait began, and also spurious wakeups.
    // The first reply is returned; later ones only count.
    if (!record_->answered.wait_for(lock, timeout, [this] { return !record_->replies.empty(); }))
        return std::nullopt;
    return record_->replies.front();
}

int PageCall::answers() const
{
    std::lock_guard lock(record_->mutex);
    return static_cast<int>(record_->replies.size());
}

bool PageCall::closed() const
{
    return responder_alive_.expired();
}

bool PageCall::dropped_unanswered() const
{
    return closed() && answers() == 0;
}

pagecommands::Reply page(const std::shared_ptr<pagecommands::AppState>& state, const std::string& command,
                         const std::string& arguments, const pagecommands::ShellHooks& hooks)
{
    PageCall pending = PageCall::json(command, arguments);
    // A false result means the name is unknown and nothing will answer. The unexpected placeholder
    // keeps describe() readable in the failure output.
    if (!pagecommands::invoke_handler(state, hooks, pending.call())) {
        ADD_FAILURE() << command << " was not handled";
        return std::unexpected<std::string>("<not handled>");
    }
    // The Record is shared with the responder, so an answer that comes after this local PageCall
    // is gone still writes into live memory.
    auto reply = pending.wait();
    if (!reply) {
        ADD_FAILURE() << command << " was never answered";
        return std::unexpected<std::string>("<never answered>");
    }
    return *reply;
}

nlohmann::json SettingsFile::to_json() const
{
    return {{"server_url", server_url},
            {"key_source", key_source},
            {"key_path", key_path},
            {"agent_key", agent_key},
            {"clear_seconds", clear_seconds}};
}

void write_settings(const std::string& path, const SettingsFile& settings)
{
    write_text_file(path, settings.to_json().dump());
}

std::string describe(const pagecommands::Reply& reply)
{
    return reply ? *reply : "error: " + reply.error();
}

nlohmann::json vault_key(const std::string& key_path, nlohmann::json entries)
{
    return {{"public_key", public_key_file_line(key_path)}, {"entries", std::move(entries)}};
}

VaultPeer::VaultPeer(const nlohmann::json& entries)
    : key(make_ssh_key(keys, "id_ed25519", "ed25519", "pagecommands@test"))
{
    server.load({{"keys", nlohmann::json::array({vault_key(key, entries)})}});
}

namespace {

constexpr auto XCLIP_TIMEOUT = std::chrono::seconds(10);
// xclip's own targets: it offers no password hint, our clipboard does.
constexpr std::string_view OUR_HINT_TARGET = "x-kde-passwordManagerHint";

RunResult xclip_out(const std::string& target)
{
    RunOptions options;
    options.argv = {"xclip", "-selection", "clipboard", "-o", "-t", target};
    options.timeout = XCLIP_TIMEOUT;
    return run(options);
}

} // namespace

std::optional<std::string> clipboard_text()
{
    RunResult r = xclip_out("UTF8_STRING");
    if (r.exit_code != 0 || r.out.empty())
        return std::nullopt;
    return r.out;
}

Process copy_in_other_program(const TempDir& dir, const std::string& text)
{
    static std::atomic<int> copies{0};
    // The static counter gives every copy its own file, so an earlier xclip still reading its file
    // is not disturbed.
    const std::string file = dir.file("other-" + std::to_string(copies++));
    write_text_file(file, text);
    Process xclip =
        Process::spawn({"sh", "-c", "exec xclip -selection clipboard -quiet \"$0\" 2>/dev/null", file});
    const bool owned = wait_until(
        [] {
            RunResult targets = xclip_out("TARGETS");
            // Ownership has passed once the clipboard no longer offers our password hint target,
            // which xclip never offers.
            return targets.exit_code == 0 && targets.out.find(OUR_HINT_TARGET) == std::string::npos;
        },
        XCLIP_TIMEOUT);
    if (!owned)
        throw std::runtime_error("xclip did not take the clipboard");
    return xclip;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so a condition that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace tavro::test
