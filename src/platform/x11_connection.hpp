#pragma once
// One Xlib connection for the clipboard service: the display, a hidden window
// that owns and receives selections, and the atoms the clipboard speaks.
// Not thread-safe: it is opened, used and closed on the service's own thread.

#include "common/result.hpp"
#include "common/secret.hpp"

#include <X11/Xlib.h>
// Xlib names its int result type with a macro, which would rename tavro::Status
// in every file that includes this one. Nothing here needs Xlib's name.
#undef Status

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace tavro::platform {

struct X11Atoms {
    Atom clipboard;
    Atom targets;
    Atom timestamp;
    Atom utf8_string;
    Atom text;
    Atom incr;
    Atom password_hint; // x-kde-passwordManagerHint
    Atom transfer;      // where another owner puts the text we asked for
    Atom clock;         // touched to learn the server's time
};

class X11Connection {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Connects to $DISPLAY; the error is the Dutch text for "no clipboard here".
    [[nodiscard]] static Result<std::unique_ptr<X11Connection>> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }
    const X11Atoms& atoms() const { return atoms_; }
    int fd() const { return ConnectionNumber(display_); }

    // Set once the server is gone; from then on Xlib may not be used.
    bool lost() const { return lost_.load(); }

    // The next queued event, reading from the server without waiting; none when
    // nothing is queued or the connection is lost.
    std::optional<XEvent> poll_event();
    // Waits until the server has sent something or the deadline passes.
    void wait_readable(Deadline deadline) const;

    // The largest property one request can carry; longer texts are refused
    // rather than sent in increments.
    std::size_t max_property_bytes() const;

    // Reads and deletes a text property of our window: the text up to its first
    // NUL; none unless it is UTF8_STRING, valid UTF-8 and at most max_bytes.
    std::optional<SecretString> take_utf8_property(Atom property, std::size_t max_bytes);

private:
    explicit X11Connection(Display* display);
    [[nodiscard]] bool set_up();
    static void on_io_exit(Display* display, void* self);

    Display* display_ = nullptr;
    Window window_ = None;
    X11Atoms atoms_{};
    std::atomic<bool> lost_{false};
};

} // namespace tavro::platform
