#pragma once
// A private X server for tests: Xvfb on a display number it picks itself
// (-displayfd), so tests never collide with a desktop or with each other.
// While it runs, DISPLAY points at it, for the test process and its children.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavro::test {

// What the server does when its last client leaves. A real X server resets
// then (its default); tests that do not ask for it keep one steady server.
enum class LastClientLeaves { keep_running, reset };

class XvfbServer {
public:
    // Starts the server and waits until it accepts connections; throws
    // std::runtime_error when it cannot.
    explicit XvfbServer(LastClientLeaves last = LastClientLeaves::keep_running);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    // Ends the server now (a lost X server, for the clients still connected).
    // DISPLAY keeps pointing at the dead display until destruction.
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> previous_display_;
};

} // namespace tavro::test
