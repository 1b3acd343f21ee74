#pragma once
// A private X server for tests: Xvfb on a display number it picks itself
// (-displayfd), so tests never collide with a desktop or with each other.
// While it runs, DISPLAY points at it, for the test process and its children.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavro::test {

class XvfbServer {
public:
    // Starts the server and waits until it accepts connections; throws
    // std::runtime_error when it cannot.
    XvfbServer();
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
