// The ssh-agent client against a real OpenSSH agent and against a stand-in
// for the answers a real agent never gives.

#include "identity/agent_client.hpp"
#include "identity/signer.hpp"
#include "support/agent_fixture.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavro {

using identity::agent_request;
using identity::AGENT_SIGN_TIMEOUT;
using identity::key_fingerprint;
using identity::MAX_AGENT_REPLY;
using identity::parse_identities_answer;
using identity::public_key_line;
using identity::signer_from_agent;
using identity::SSH_AGENTC_REQUEST_IDENTITIES;
using identity::SSH_AGENTC_SIGN_REQUEST;

namespace {

using test::ScopedEnv;
using test::SshAgent;
using test::StandInAgent;
using test::TempDir;

const std::string NO_ED25519 = "De ssh-agent heeft geen ed25519-sleutel. Voeg er een toe met ssh-add.";
const std::string BAD_REPLY = "ssh-agent gaf een ongeldig antwoord.";
const std::string SHORT = "onverwacht einde van bericht";

// --- SSH wire encoding of scripted answers -------------------------------

std::string u32(std::uint32_t v)
{
    // Big-endian uint32, as the SSH wire format uses, so u32(16) gives the bytes 00 00 00 10.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string str(const std::string& s)
{
    // An SSH string: its byte count as a u32, then the bytes themselves, NULs included.
    return u32(static_cast<std::uint32_t>(s.size())) + s;
}
std::string frame(const std::string& body)
{
    // One agent message: the body's length, then the body, whose first byte is the message type.
    return u32(static_cast<std::uint32_t>(body.size())) + body;
}
std::string ed25519_blob(char fill)
{
    // An ed25519 key blob whose 32-byte key is one repeated byte, so different fills give distinct
    // blobs and distinct fingerprints.
    return str("ssh-ed25519") + str(std::string(32, fill));
}
std::string rsa_blob()
{
    // An rsa key blob made of type name, exponent and modulus. It only has to be well formed, not
    // a usable key.
    return str("ssh-rsa") + str("\x01\x00\x01") + str(std::string(64, '\x7f'));
}
std::string key(const std::string& blob, const std::string& comment)
{
    // One entry of a key list: the blob and the comment, each as an SSH string.
    return str(blob) + str(comment);
}
std::string answer(std::uint32_t count, const std::string& keys)
{
    // The key-list answer: its type byte, the key count, then the entries. The count is passed
    // apart from the keys, so tests can make the two disagree.
    return "\x0c" + u32(count) + keys;
}

std::vector<std::uint8_t> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}
std::string fingerprint(const std::string& blob)
{
    // Computed with the client's own key_fingerprint, so a scripted comment can equal another
    // key's fingerprint exactly.
    return key_fingerprint(bytes(blob));
}

std::size_t open_fd_count()
{
    // Counts the entries of /proc/self/fd, which include the dot entries and the directory's own
    // descriptor while it is open. Only the difference between two calls is used, so these extras
    // cancel out.
    std::size_t n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++n;
        closedir(dir);
    }
    return n;
}

// --- a real OpenSSH agent --------------------------------------------------

class OpenSshAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Key files are made once for the whole suite, while each test gets its own agent_, so
        // keys added in one test are absent in the next.
        keys_ = std::make_unique<TempDir>();
        rsa_ = test::make_ssh_key(*keys_, "rsa", "rsa", "oud");
        first_ = test::make_ssh_key(*keys_, "first", "ed25519", "werk");
        second_ = test::make_ssh_key(*keys_, "second", "ed25519", "thuis");
    }
    static void TearDownTestSuite() { keys_.reset(); }

    // Each test points SSH_AUTH_SOCK at its own agent's socket.
    void SetUp() override { env_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", agent_.socket_path()); }

    static inline std::unique_ptr<TempDir> keys_;
    static inline std::string rsa_, first_, second_;
    SshAgent agent_;
    std::unique_ptr<ScopedEnv> env_;
};

TEST_F(OpenSshAgent, EmptyAgentKeyPicksTheFirstEd25519KeyAfterAnRsaKey)
{
    agent_.add(rsa_);
    agent_.add(first_);
    agent_.add(second_);

    // rsa was added first, so an empty agent key must skip it and take the first ed25519 key,
    // whose comment is "werk".
    auto signer = signer_from_agent("");

    ASSERT_TRUE(signer) << signer.error();
    EXPECT_EQ(signer->comment, "werk");
    EXPECT_FALSE(signer->secret);
    EXPECT_EQ(key_fingerprint(signer->public_key), test::keygen_fingerprint(first_));
    EXPECT_EQ(public_key_line(*signer), test::public_key_file_line(first_));
}

TEST_F(OpenSshAgent, AgentKeyChoosesByFingerprintOrComment)
{
    agent_.add(rsa_);
    agent_.add(first_);
    agent_.add(second_);
    const std::string second_fp = test::keygen_fingerprint(second_);
    const std::string rsa_fp = test::keygen_fingerprint(rsa_);
    // Only the "SHA256" prefix is lowered, so the expected miss shows that the fingerprint
    // comparison is case-sensitive.
    std::string lower_fp = second_fp;
    lower_fp.replace(0, 6, "sha256");

    struct Case {
        std::string want;
        std::string comment_or_error;
        bool found;
    };
    // Whitespace around the want is trimmed, including the no-break space and the newline.
    // Comments match exactly, so "Thuis" misses "thuis". An rsa key is not selected by its
    // fingerprint or by its comment, and the error names the trimmed want.
    const std::vector<Case> cases = {
        {second_fp, "thuis", true},
        {" \t" + second_fp + "\u00a0\n", "thuis", true},
        {"thuis", "thuis", true},
        {"  werk ", "werk", true},
        {lower_fp, "De ssh-agent heeft geen ed25519-sleutel " + lower_fp + ".", false},
        {rsa_fp, "De ssh-agent heeft geen ed25519-sleutel " + rsa_fp + ".", false},
        {"oud", "De ssh-agent heeft geen ed25519-sleutel oud.", false},
        {"  Thuis  ", "De ssh-agent heeft geen ed25519-sleutel Thuis.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("agent_key '" + c.want + "'");
        auto signer = signer_from_agent(c.want);
        ASSERT_EQ(signer.has_value(), c.found) << (signer ? signer->comment : signer.error());
        EXPECT_EQ(signer ? signer->comment : signer.error(), c.comment_or_error);
        if (signer) {
            // The found key must come from the file whose comment matched, which is checked
            // through its fingerprint.
            EXPECT_EQ(key_fingerprint(signer->public_key),
                      test::keygen_fingerprint(c.comment_or_error == "thuis" ? second_ : first_));
        }
    }
}

TEST_F(OpenSshAgent, NoEd25519KeyAsksToAddOne)
{
    auto empty = signer_from_agent("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), NO_ED25519);

    agent_.add(rsa_);
    // A want of only spaces is treated as empty, so it gets the same message as an empty agent.
    auto only_rsa = signer_from_agent("   ");
    ASSERT_FALSE(only_rsa);
    EXPECT_EQ(only_rsa.error(), NO_ED25519);
}

// --- the stand-in agent -----------------------------------------------------

struct ScriptedCase {
    std::string name;
    std::string reply; // bytes on the socket, frame included
    std::string want;
    std::string result; // the chosen comment, or the error text
    bool found;
    // The blob the chosen signer must carry. It is left empty when no key is found.
    std::string chosen_blob = {};
};

std::vector<ScriptedCase> scripted_cases()
{
    const std::string ed_a = ed25519_blob('a');
    const std::string ed_b = ed25519_blob('b');
    const std::string malformed = str("ssh-ed25519") + str("kort");
    // The body is padded with zeros to exactly MAX_AGENT_REPLY bytes, so a length equal to the
    // limit must be accepted while one more is refused.
    const std::string big_body = [&] {
        std::string body = answer(1, key(ed_a, "groot"));
        body.resize(MAX_AGENT_REPLY, '\0'); // trailing bytes after the keys are ignored
        return body;
    }();
    // The cases cover the answer's type, frame lengths of 0, at the limit and beyond it, a key
    // count above the keys sent, and the choice rules. Blobs of another type are skipped, a
    // malformed ed25519 blob is still taken, and duplicates resolve to the earlier key. Invalid
    // UTF-8 in a comment becomes U+FFFD, which the want must then contain.
    return {
        {"refusal", frame("\x05"), "", "ssh-agent weigerde de sleutellijst.", false},
        {"sign response instead of key list", frame("\x0e" + str("x")), "",
         "ssh-agent weigerde de sleutellijst.", false},
        {"closed before the length", "", "", "ssh-agent: failed to fill whole buffer", false},
        {"closed inside the length", "\x00\x00", "", "ssh-agent: failed to fill whole buffer", false},
        {"closed after the length", u32(16), "", "ssh-agent: failed to fill whole buffer", false},
        {"length 0", u32(0), "", BAD_REPLY, false},
        {"length 262145", u32(MAX_AGENT_REPLY + 1), "", BAD_REPLY, false},
        {"length 2^32-1", u32(0xffffffff), "", BAD_REPLY, false},
        {"length 262144 accepted", frame(big_body), "", "groot", true, ed_a},
        {"count 0", frame(answer(0, "")), "", NO_ED25519, false},
        {"count above the keys sent", frame(answer(2, key(ed_a, "een"))), "", SHORT, false},
        {"count without keys", frame("\x0c" + std::string("\x00\x00", 2)), "", SHORT, false},
        {"comment cut short", frame(answer(1, str(ed_a) + u32(10) + "abc")), "", SHORT, false},
        {"comment not UTF-8", frame(answer(1, key(ed_a, "laptop\xff"))), "laptop\xef\xbf\xbd",
         "laptop\xef\xbf\xbd", true, ed_a},
        {"malformed ed25519 blob is still a candidate", frame(answer(1, key(malformed, "kapot"))), "",
         "kapot", true, malformed},
        {"unreadable and foreign blobs are skipped",
         frame(answer(4, key("\x00\x00", "leeg") + key(rsa_blob(), "rsa") + key(str("SSH-ED25519"), "hoofd") +
                             key(ed_b, "goed"))),
         "", "goed", true, ed_b},
        {"same comment twice: the first", frame(answer(2, key(ed_a, "dubbel") + key(ed_b, "dubbel"))),
         "dubbel", "dubbel", true, ed_a},
        {"comment equal to a later key's fingerprint: the earlier key",
         frame(answer(2, key(ed_a, fingerprint(ed_b)) + key(ed_b, "b"))), fingerprint(ed_b),
         fingerprint(ed_b), true, ed_a},
        {"rsa key matching the want is not chosen", frame(answer(1, key(rsa_blob(), "werk"))), "werk",
         "De ssh-agent heeft geen ed25519-sleutel werk.", false},
    };
}

TEST(StandInAgent, AnswersAreReadByTheirFramesAndChoiceRules)
{
    for (const ScriptedCase& c : scripted_cases()) {
        SCOPED_TRACE(c.name);
        StandInAgent agent(c.reply);
        ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());
        // Counted after the socket is named but before the call, so any descriptor the call leaves
        // open shows up in the later count.
        const std::size_t fds_before = open_fd_count();

        auto signer = signer_from_agent(c.want);

        // The stand-in shares this process: count after it has closed its end.
        EXPECT_EQ(agent.request(), std::string("\x00\x00\x00\x01\x0b", 5));
        EXPECT_EQ(open_fd_count(), fds_before) << "connection left open";
        ASSERT_EQ(signer.has_value(), c.found) << (signer ? signer->comment : signer.error());
        EXPECT_EQ(signer ? signer->comment : signer.error(), c.result);
        if (signer) {
            EXPECT_EQ(signer->public_key, bytes(c.chosen_blob));
            EXPECT_FALSE(signer->secret);
        }
    }
}

TEST(StandInAgent, RequestIsFramedWithItsTypeAndReplyBodyReturnedWhole)
{
    StandInAgent agent(frame("\x0e" + str("handtekening")));
    ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());

    // The body bytes follow the type byte unchanged. The reply comes back with its type byte but
    // without its length prefix.
    auto reply = agent_request(SSH_AGENTC_SIGN_REQUEST, bytes("abc"), AGENT_SIGN_TIMEOUT);

    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, bytes("\x0e" + str("handtekening")));
    // The length 4 covers the type byte and the three bytes of "abc".
    EXPECT_EQ(agent.request(), std::string("\x00\x00\x00\x04\x0d"
                                           "abc",
                                           8));
}

TEST(StandInAgent, AgentHangingUpBeforeTheRequestIsAnErrorNotASignal)
{
    // More than a socket buffer holds, so the write meets the hang-up.
    StandInAgent agent("", /*read_request=*/false);
    ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());

    // 4 << 20 is 4 MiB. The expected text is the write's EPIPE error, so the failed write must
    // come back as an error instead of ending the process with SIGPIPE.
    auto reply =
        agent_request(SSH_AGENTC_SIGN_REQUEST, std::vector<std::uint8_t>(4 << 20, 'x'), AGENT_SIGN_TIMEOUT);

    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "ssh-agent: Broken pipe (os error 32)");
}

TEST(StandInAgent, AnAgentThatStopsAnsweringIsGivenUpAtTheLimit)
{
    struct Case {
        std::string name;
        std::string reply; // sent, then the connection stays open and silent
    };
    const std::vector<Case> cases = {
        {"never answers", ""},
        {"stalls in the length", std::string("\x00\x00", 2)},
        {"stalls in the body", std::string("\x00\x00\x00\x10\x0c", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The agent reads the request, sends the partial reply and keeps the connection open, so
        // only the time limit can end the wait.
        StandInAgent agent(c.reply, /*read_request=*/true, /*hold_open=*/true);
        ScopedEnv env("SSH_AUTH_SOCK", agent.socket_path());

        // The 300 ms limit is passed in directly, and every case must end in the same timeout
        // message.
        auto reply = agent_request(SSH_AGENTC_REQUEST_IDENTITIES, {}, std::chrono::milliseconds(300));

        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(),
                  "ssh-agent antwoordde niet binnen 1 s; controleer de agent (SSH_AUTH_SOCK).");
    }
}

// --- reaching the agent -------------------------------------------------------

TEST(AgentSocket, UnreachableAgentNamesTheSocketAndTheSystemError)
{
    TempDir dir;
    test::write_text_file(dir.file("plain-file"), "geen socket");
    // "/tmp/" plus 120 characters makes 125, longer than a Unix socket address can hold, so the
    // connect attempt fails with ENAMETOOLONG.
    const std::string long_path = "/tmp/" + std::string(120, 'x');
    struct Case {
        std::optional<std::string> value;
        std::string error;
    };
    // Unset and empty give the same message. A regular file refuses the connection, and a Windows
    // pipe name is treated here as an ordinary path that does not exist.
    const std::vector<Case> cases = {
        {std::nullopt, "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld"},
        {"", "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld"},
        {dir.file("missing.sock"), "Kan ssh-agent niet bereiken (" + dir.file("missing.sock") +
                                       "): No such file or directory (os error 2)"},
        {dir.file("plain-file"),
         "Kan ssh-agent niet bereiken (" + dir.file("plain-file") + "): Connection refused (os error 111)"},
        {long_path, "Kan ssh-agent niet bereiken (" + long_path + "): File name too long (os error 36)"},
        {R"(\\.\pipe\openssh-ssh-agent)",
         R"(Kan ssh-agent niet bereiken (\\.\pipe\openssh-ssh-agent): No such file or directory (os error 2))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv env("SSH_AUTH_SOCK", c.value);
        const std::size_t fds_before = open_fd_count();

        auto signer = signer_from_agent("");

        // The descriptor count must not grow, so a failed connect leaves nothing open.
        EXPECT_EQ(open_fd_count(), fds_before);
        ASSERT_FALSE(signer);
        EXPECT_EQ(signer.error(), c.error);
    }
}

// --- the reply reader on its own ------------------------------------------------

TEST(IdentitiesAnswer, KeepsEveryListedKeyInOrderWithLossyComments)
{
    // 0xc3 starts a two-byte UTF-8 sequence but 0x28 cannot continue it, so lossy decoding yields
    // U+FFFD followed by "(". The trailing "rest" lies beyond the three counted keys.
    const std::string reply =
        answer(3, key(rsa_blob(), "r") + key(ed25519_blob('a'), "\xc3\x28") + key("", "")) + "rest";

    auto identities = parse_identities_answer(bytes(reply));

    ASSERT_TRUE(identities) << identities.error();
    ASSERT_EQ(identities->size(), 3u);
    EXPECT_EQ((*identities)[0].key_blob, bytes(rsa_blob()));
    EXPECT_EQ((*identities)[1].comment, "\xef\xbf\xbd(");
    // An entry with an empty blob is still kept in the list, in its listed place.
    EXPECT_TRUE((*identities)[2].key_blob.empty());
}

} // namespace
} // namespace tavro
