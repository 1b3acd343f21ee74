#pragma once
// One command call of the page, as the shell hands it to the dispatcher: the
// command's name, the argument bytes and the one way back to the page. The
// dispatcher knows nothing else of the shell; the shell knows nothing of the
// commands.

#include "common/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavro::pagecommands {

// What the page sent as the call's arguments: the text of a JSON value (the
// page's argument object, normally), or raw bytes, which no command accepts.
enum class BodyKind { json, raw };

struct CallBody {
    BodyKind kind = BodyKind::json;
    std::string bytes;
};

// The reply to the page: the JSON text of the command's result, or the error
// text that the page shows as it is.
using Reply = Result<std::string>;

// Delivers a reply to the page. Supplied by the shell; it may be called from
// any thread (the shell moves the reply to its main loop itself).
using Responder = std::function<void(Reply)>;

class Call {
public:
    Call(std::string command, CallBody body, Responder responder);
    Call(Call&&) noexcept = default;
    Call& operator=(Call&&) noexcept = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // A call dropped unanswered gets nothing from the dispatcher: destroying
    // the responder is the shell's cue to answer it with an error of its own.
    ~Call() = default;

    const std::string& command() const noexcept { return command_; }
    const CallBody& body() const noexcept { return body_; }
    // Overwrites the argument bytes once a command has taken a secret out of them.
    void wipe_body() noexcept;

    // Answers the page. Only the first answer goes out; later ones are dropped.
    void answer(Reply reply);

private:
    std::string command_;
    CallBody body_;
    Responder responder_;
};

// What the synchronous commands need of the shell. Runs on the main thread.
struct ShellHooks {
    // Hides the window "main" when it exists; failures are ignored.
    std::function<void()> hide_main_window;
};

// The shell's own reply to a call whose command name is not one of the nine:
// "Onbekende opdracht "{command}"." (quoted, so a stray space shows).
std::string unknown_command_text(std::string_view command);

} // namespace tavro::pagecommands
