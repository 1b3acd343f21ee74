/*
 * Talks to the ssh-agent whose Unix socket SSH_AUTH_SOCK names, opening one connection per
 * agent_request. A request is framed as a four-byte length, a type byte and the payload. exchange
 * sends it, then reads a four-byte reply length and the body, all under one deadline.
 * signer_from_agent asks for the identity list, parse_identities_answer turns the reply into key
 * blobs and comments, and choose_agent_identity picks an ed25519 key by fingerprint or comment.
 * User-facing errors are Dutch texts.
 */
#include "wire/agent.hpp"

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

namespace tavro {

namespace {

constexpr const char* AUTH_SOCK_VAR = "SSH_AUTH_SOCK";
constexpr std::size_t FRAME_LENGTH_SIZE = 4;

constexpr std::string_view NO_SOCKET = "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld";
constexpr std::string_view BAD_REPLY = "ssh-agent gaf een ongeldig antwoord.";
constexpr std::string_view REFUSED_LIST = "ssh-agent weigerde de sleutellijst.";
constexpr std::string_view NO_ED25519_KEY = "De ssh-agent heeft geen ed25519-sleutel. Voeg er een toe met ssh-add.";

std::unexpected<std::string> io_failure(const std::string& error) { return fail("ssh-agent: " + error); }

[[nodiscard]] Result<std::string> agent_socket_path()
{
    auto value = platform::get_env(AUTH_SOCK_VAR);
    if (!value || value->empty())
        return fail(std::string(NO_SOCKET));
    return *value;
}

// The length field counts the type byte too, so an empty payload gives length 1 and a five-byte
// frame. Refusing sizes from the uint32 maximum up keeps payload.size() + 1 within the field.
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
std::unexpected<std::string> exchange_failure(const platform::IoFailure& failure, std::chrono::milliseconds limit)
{
    if (failure.timed_out) {
        // Rounded up, so a limit of 1500 ms is reported as 2 s.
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
    // A zero length is refused as well as one above MAX_AGENT_REPLY, so exchange allocates at most
    // that many bytes for the body.
    if (!length || *length == 0 || *length > MAX_AGENT_REPLY)
        return fail(std::string(BAD_REPLY));
    return static_cast<std::size_t>(*length);
}

[[nodiscard]] Result<std::vector<std::uint8_t>> exchange(int fd, std::span<const std::uint8_t> request,
                                                         std::chrono::milliseconds limit)
{
    // One deadline covers the send and both reads, so limit bounds the whole exchange rather than
    // each step.
    const platform::Deadline deadline = std::chrono::steady_clock::now() + limit;
    if (auto sent = platform::send_all_by(fd, std::as_bytes(request), deadline); !sent)
        return exchange_failure(sent.error(), limit);
    auto length = read_reply_length(fd, deadline, limit);
    if (!length)
        return std::unexpected(std::move(length.error()));
    std::vector<std::uint8_t> body(*length);
    if (auto read = platform::read_exact_by(fd, std::as_writable_bytes(std::span(body)), deadline); !read)
        return exchange_failure(read.error(), limit);
    return body;
}

bool is_ed25519_blob(std::span<const std::uint8_t> blob)
{
    WireReader reader(blob);
    // The blob starts with the key type name as a string; a blob too short to hold one counts as
    // not ed25519.
    auto type = reader.read_string();
    return type && as_text(*type) == SSH_ED25519;
}

// The reply buffer is released on return; the identities own copies of what they need.
[[nodiscard]] Result<std::vector<AgentIdentity>> list_agent_identities()
{
    auto reply = agent_request(SSH_AGENTC_REQUEST_IDENTITIES, {}, AGENT_LIST_TIMEOUT);
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return parse_identities_answer(*reply);
}

} // namespace

Result<std::vector<std::uint8_t>> agent_request(std::uint8_t type, std::span<const std::uint8_t> payload,
                                                std::chrono::milliseconds limit)
{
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
    // The reply starts with its type byte. A truncated reply returns the reader's own error, and
    // bytes after the last listed identity are ignored.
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
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto blob = reader.read_string();
        if (!blob)
            return std::unexpected(std::move(blob.error()));
        auto comment = reader.read_string();
        if (!comment)
            return std::unexpected(std::move(comment.error()));
        // The blob is copied out of the reply span and the comment decoded with lossy_utf8.
        identities.push_back({{blob->begin(), blob->end()}, lossy_utf8(as_text(*comment))});
    }
    return identities;
}

Result<Signer> choose_agent_identity(std::vector<AgentIdentity> identities, std::string_view agent_key)
{
    // An empty or all-whitespace agent_key accepts the first ed25519 key. Keys of other types are
    // skipped even when their fingerprint or comment matches.
    const std::string_view want = trim_ws(agent_key);
    for (AgentIdentity& identity : identities) {
        if (!is_ed25519_blob(identity.key_blob))
            continue;
        // Each key is tested by fingerprint, then by comment, before the next
        // one is looked at: the agent's order decides between matches.
        if (want.empty() || key_fingerprint(identity.key_blob) == want || identity.comment == want)
            return Signer{std::move(identity.key_blob), std::move(identity.comment), nullptr};
    }
    // Tells "no ed25519 key at all" apart from "none with the requested name".
    if (want.empty())
        return fail(std::string(NO_ED25519_KEY));
    return fail("De ssh-agent heeft geen ed25519-sleutel " + std::string(want) + ".");
}

Result<Signer> signer_from_agent(std::string_view agent_key)
{
    // The list comes from a fresh connection limited by AGENT_LIST_TIMEOUT; its error is returned
    // before any choice.
    auto identities = list_agent_identities();
    if (!identities)
        return std::unexpected(std::move(identities.error()));
    return choose_agent_identity(std::move(*identities), agent_key);
}

} // namespace tavro
