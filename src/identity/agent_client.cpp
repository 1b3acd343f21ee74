/*
 * Talks to ssh-agent over a fresh connection to the SSH_AUTH_SOCK socket for each request. Each
 * connection carries one length-prefixed request frame and reads one length-prefixed reply, all
 * under a single deadline. agent_request does the connect, framing and exchange.
 * parse_identities_answer and agent_sign decode the reply body, whose first byte is the message
 * type. Failures come back as user-facing text in the Result; only an oversized request payload
 * throws.
 */
#include "identity/agent_client.hpp"

#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/fdio.hpp"
#include "platform/unix_socket.hpp"
#include "wire/wire_reader.hpp"
#include "wire/wire_writer.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace tavro::identity {

using wire::as_text;
using wire::WireReader;
using wire::WireWriter;

namespace {

constexpr const char* AUTH_SOCK_VAR = "SSH_AUTH_SOCK";
constexpr std::size_t FRAME_LENGTH_SIZE = 4;

constexpr std::string_view NO_SOCKET =
    "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld";
constexpr std::string_view BAD_REPLY = "ssh-agent gaf een ongeldig antwoord.";
constexpr std::string_view REFUSED_LIST = "ssh-agent weigerde de sleutellijst.";
constexpr std::string_view AGENT_REFUSED =
    "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).";
constexpr std::uint32_t AGENT_SIGN_FLAGS = 0;

std::unexpected<std::string> io_failure(const std::string& error)
{
    return fail("ssh-agent: " + error);
}

[[nodiscard]] Result<std::string> agent_socket_path()
{
    auto value = platform::get_env(AUTH_SOCK_VAR);
    // A missing variable and an empty one get the same message.
    if (!value || value->empty())
        return fail(std::string(NO_SOCKET));
    return *value;
}

// The frame is a u32 length that counts the type byte, then the type, then the payload. For
// example, a 5-byte payload gives a length of 6 and 10 bytes in all. The guard uses >= because the
// +1 would overflow at the maximum.
std::vector<std::uint8_t> frame_request(std::uint8_t type, std::span<const std::uint8_t> payload)
{
    // Callers send a handful of bytes; a payload the frame cannot even count
    // is a programming error, not something to tell the user.
    if (payload.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("agent request too large");
    WireWriter w;
    w.reserve(FRAME_LENGTH_SIZE + 1 + payload.size());
    w.put_u32(static_cast<std::uint32_t>(payload.size() + 1));
    w.put_u8(type);
    w.put_raw(payload);
    return w.take();
}

// "ssh-agent: {error}", or for a wait past the limit its own text.
std::unexpected<std::string> exchange_failure(const platform::IoFailure& failure,
                                              std::chrono::milliseconds limit)
{
    if (failure.timed_out) {
        // The limit is rounded up for the message: 120000 ms shows as 120 s, and 1500 ms would
        // show as 2 s.
        auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
        return fail("ssh-agent antwoordde niet binnen " + std::to_string(seconds) +
                    " s; controleer de agent (SSH_AUTH_SOCK).");
    }
    return io_failure(failure.text);
}

// The announced body length, checked against the limit before anything is allocated.
[[nodiscard]] Result<std::size_t> read_reply_length(int fd, platform::Deadline deadline,
                                                    std::chrono::milliseconds limit)
{
    std::array<std::uint8_t, FRAME_LENGTH_SIZE> raw{};
    if (auto read = platform::read_exact_by(fd, std::as_writable_bytes(std::span(raw)), deadline); !read)
        return exchange_failure(read.error(), limit);
    WireReader reader(raw);
    auto length = reader.read_u32();
    // A zero length is refused because the body must hold at least the type byte. The cap keeps
    // the allocation below at most 262144 bytes.
    if (!length || *length == 0 || *length > MAX_AGENT_REPLY)
        return fail(std::string(BAD_REPLY));
    return static_cast<std::size_t>(*length);
}

[[nodiscard]] Result<std::vector<std::uint8_t>> exchange(int fd, std::span<const std::uint8_t> request,
                                                         std::chrono::milliseconds limit)
{
    // One deadline covers the send, the length read and the body read, so the whole exchange ends
    // within limit however the reads split.
    const platform::Deadline deadline = std::chrono::steady_clock::now() + limit;
    if (auto sent = platform::send_all_by(fd, std::as_bytes(request), deadline); !sent)
        return exchange_failure(sent.error(), limit);
    auto length = read_reply_length(fd, deadline, limit);
    if (!length)
        return std::unexpected(std::move(length.error()));
    // The body is only allocated after read_reply_length has bounded its size.
    std::vector<std::uint8_t> body(*length);
    if (auto read = platform::read_exact_by(fd, std::as_writable_bytes(std::span(body)), deadline); !read)
        return exchange_failure(read.error(), limit);
    return body;
}

} // namespace

Result<std::vector<std::uint8_t>> agent_request(std::uint8_t type, std::span<const std::uint8_t> payload,
                                                std::chrono::milliseconds limit)
{
    // The variable is read on every request, so a changed SSH_AUTH_SOCK takes effect at the next
    // call.
    auto path = agent_socket_path();
    if (!path)
        return std::unexpected(std::move(path.error()));
    auto fd = platform::connect_unix_socket(*path);
    if (!fd)
        return fail("Kan ssh-agent niet bereiken (" + *path + "): " + fd.error());
    // The connection is closed when fd goes out of scope, on every path.
    return exchange(fd->get(), frame_request(type, payload), limit);
}

Result<std::vector<AgentIdentity>> parse_identities_answer(std::span<const std::uint8_t> reply)
{
    WireReader reader(reply);
    auto type = reader.read_u8();
    if (!type)
        return std::unexpected(std::move(type.error()));
    if (*type != SSH_AGENT_IDENTITIES_ANSWER)
        return fail(std::string(REFUSED_LIST));
    auto count = reader.read_u32();
    if (!count)
        return std::unexpected(std::move(count.error()));
    // The count comes from the agent: the list grows with what is really
    // there instead of being reserved from it.
    std::vector<AgentIdentity> identities;
    // A count larger than the keys actually present fails at the first missing string instead of
    // reading past the reply.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto blob = reader.read_string();
        if (!blob)
            return std::unexpected(std::move(blob.error()));
        auto comment = reader.read_string();
        if (!comment)
            return std::unexpected(std::move(comment.error()));
        // The key blob is copied byte for byte. The comment is decoded lossily, so invalid UTF-8
        // never fails the list.
        identities.push_back({{blob->begin(), blob->end()}, lossy_utf8(as_text(*comment))});
    }
    return identities;
}

// The reply buffer is released on return; the identities own copies of what they need.
Result<std::vector<AgentIdentity>> list_agent_identities()
{
    auto reply = agent_request(SSH_AGENTC_REQUEST_IDENTITIES, {}, AGENT_LIST_TIMEOUT);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return parse_identities_answer(*reply);
}

// The agent's signature string is passed on as it comes: the service checks it.
Result<std::vector<std::uint8_t>> agent_sign(std::span<const std::uint8_t> public_key,
                                             std::span<const std::uint8_t> data)
{
    // The payload is the key blob as a string, the data as a string, then the flags word, which is
    // always 0 here.
    WireWriter payload;
    payload.put_string(public_key);
    payload.put_string(data);
    payload.put_u32(AGENT_SIGN_FLAGS);
    auto reply = agent_request(SSH_AGENTC_SIGN_REQUEST, payload.data(), AGENT_SIGN_TIMEOUT);
    if (!reply)
        return fail(std::move(reply.error()));
    WireReader reader(*reply);
    auto type = reader.read_u8();
    if (!type)
        return fail(std::move(type.error()));
    // Any other reply type, including an agent's failure reply, is reported as a refusal.
    if (*type != SSH_AGENT_SIGN_RESPONSE)
        return fail(std::string(AGENT_REFUSED));
    auto blob = reader.read_string();
    if (!blob)
        return fail(std::move(blob.error()));
    // Only the first string is taken. Bytes after the signature string are ignored.
    return std::vector<std::uint8_t>(blob->begin(), blob->end());
}

} // namespace tavro::identity
