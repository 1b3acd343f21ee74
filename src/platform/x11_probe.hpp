#pragma once
// Whether the X server named by a display name answers at all, asked within a
// time limit. Xlib's XOpenDisplay waits without end for the server's answer
// to the connection set-up, so a server that accepts and never answers (a
// stopped one, a dead forwarded display) would hold the program for good.

#include "common/result.hpp"
#include "platform/fdio.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace tavro::platform {

// Connects to the server as Xlib would ([protocol/][host]:display[.screen];
// local displays through the abstract, then the file system socket) and sends
// a connection set-up; any answer within limit counts as alive. Fails with a
// Dutch text only when the server took the connection but did not answer in
// time; every other fault is left to XOpenDisplay to find and report.
//
// The result is the probe's connection (empty when there was nothing to
// probe). The caller keeps it open until its own connection is made: when the
// probe is the server's only client, closing it first makes the server reset,
// and a connection made during the reset is refused.
[[nodiscard]] Result<UniqueFd> probe_x_server(std::string_view display_name, std::chrono::milliseconds limit);

// The Dutch text for a server that took the connection and did not answer
// within limit.
std::string x_server_silent_text(std::string_view display_name, std::chrono::milliseconds limit);

} // namespace tavro::platform
