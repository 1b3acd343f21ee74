/*
 * Tests SSH-signature login end to end. sshsig_signed_data builds the bytes to sign, and
 * sign_with_identity signs them with the signer's secret or, when there is none, through the agent
 * named by SSH_AUTH_SOCK. sshsig_blob and sshsig_armor wrap the signature, and auth_fields fetches
 * a challenge nonce and returns fingerprint, nonce and signature. sshsig_verifies judges every
 * signature. Agent tests run either a real agent or a StandInAgent that replays one scripted reply
 * and records the request; each test sets or clears SSH_AUTH_SOCK through a ScopedEnv.
 */
#include "api/auth.hpp"

#include "common/base64.hpp"
#include "identity/agent_client.hpp"
#include "identity/sshsig.hpp"
#include "sshsig_check.hpp"
#include "support/agent_fixture.hpp"
#include "vault_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavro {

using api::ApiClient;
using api::auth_fields;
using api::new_api_client;
using identity::key_fingerprint;
using identity::load_key_file;
using identity::sign_with_identity;
using identity::Signer;
using identity::sshsig_armor;
using identity::sshsig_blob;
using identity::sshsig_signed_data;

namespace {

using test::random_key_signer;
using test::sshsig_verifies;

// Returns each line's length with its line feed counted, so "ab\nc\n" gives {3, 2}.
std::vector<std::size_t> line_lengths(const std::string& text)
{
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lengths.push_back(nl + 1 - start); // with its line feed
        start = nl + 1;
    }
    // Bytes after the last line feed are not counted as a line, so this check is what catches an
    // armour that lacks its final line feed.
    EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
    return lengths;
}

std::string sign_nonce(const Signer& signer, const std::string& nonce)
{
    auto blob = sign_with_identity(signer, sshsig_signed_data(nonce));
    EXPECT_TRUE(blob) << blob.error();
    // If signing failed, an empty signature is armoured, so the caller's verify check fails as
    // well instead of the test stopping here.
    return sshsig_armor(sshsig_blob(signer.public_key, blob ? *blob : std::vector<std::uint8_t>{}));
}

TEST(SshsigSignedData, HasTheFixedHeaderBeforeTheDigest)
{
    // The header is 33 bytes: a six-byte magic, then length-prefixed fields of 5, 0 and 6 bytes,
    // then a length of 0x40. 33 + 64 = 97, so only the 64 announced bytes depend on the nonce.
    const std::uint8_t header[] = {'S', 'S', 'H', 'S', 'I', 'G', 0,   0, 0, 5, 't',
                                   'a', 'v', 'r', 'o', 0,   0,   0,   0, 0, 0, 0,
                                   6,   's', 'h', 'a', '5', '1', '2', 0, 0, 0, 0x40};
    for (const std::string& nonce : std::vector<std::string>{"", "n", std::string(1000, 'x')}) {
        auto data = sshsig_signed_data(nonce);
        ASSERT_EQ(data.size(), 97u);
        EXPECT_TRUE(std::equal(std::begin(header), std::end(header), data.begin()));
    }
    // One trailing space changes the data, so the nonce is not trimmed before it is digested.
    EXPECT_NE(sshsig_signed_data("a"), sshsig_signed_data("a "));
}

// The real verifier is the judge: ssh-keygen checks magic, namespace, hash
// and the signature over the message bytes exactly as given.
TEST(SshsigKeyFile, SignaturesVerifyWithSshKeygen)
{
    Signer signer = random_key_signer();
    for (const std::string& nonce : std::vector<std::string>{"c2e8f0b1-nonce", "", "  spaced nonce  ",
                                                             "ünï\tcode\n", std::string(5000, 'z')}) {
        std::string armored = sign_nonce(signer, nonce);
        std::string why;
        EXPECT_TRUE(sshsig_verifies(signer.public_key, nonce, armored, &why))
            << '"' << nonce << "\": " << why;
    }
}

TEST(SshsigKeyFile, SshKeygenRejectsAnotherMessageOrKey)
{
    Signer signer = random_key_signer();
    std::string armored = sign_nonce(signer, "nonce");
    // An appended space in the message, or an unrelated key, must each make verification fail.
    EXPECT_FALSE(sshsig_verifies(signer.public_key, "nonce ", armored));
    EXPECT_FALSE(sshsig_verifies(random_key_signer().public_key, "nonce", armored));
}

TEST(SshsigKeyFile, ArmourHasItsFixedShape)
{
    Signer signer = random_key_signer();
    std::string armored = sign_nonce(signer, "abc");
    // 298 = 30 (BEGIN line) + 71 + 71 + 71 + 27 (base64 lines with their line feeds) + 28 (END
    // line).
    EXPECT_EQ(armored.size(), 298u);
    EXPECT_EQ(line_lengths(armored), (std::vector<std::size_t>{30, 71, 71, 71, 27, 28}));
    EXPECT_TRUE(armored.starts_with("-----BEGIN SSH SIGNATURE-----\n"));
    EXPECT_TRUE(armored.ends_with("\n-----END SSH SIGNATURE-----\n"));
    EXPECT_EQ(armored.find('\r'), std::string::npos);
}

TEST(SshsigArmor, CutsTheBase64IntoLinesOfSeventy)
{
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> base64_lines; // without line feeds
    };
    // Base64 gives four characters per three bytes, rounded up. 105 bytes give 140 = 70 + 70, 51
    // give 68, 54 give 72 = 70 + 2, and 175 give 236 = 70 + 70 + 70 + 26.
    for (const Case& c : {Case{105, {70, 70}}, Case{1, {4}}, Case{51, {68}}, Case{54, {70, 2}},
                          Case{175, {70, 70, 70, 26}}}) {
        std::vector<std::uint8_t> blob(c.bytes);
        // Gives varied byte values, wrapping modulo 256.
        for (std::size_t i = 0; i < blob.size(); ++i)
            blob[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::string armored = sshsig_armor(blob);
        std::vector<std::size_t> want = {30};
        for (std::size_t n : c.base64_lines)
            want.push_back(n + 1);
        want.push_back(28);
        EXPECT_EQ(line_lengths(armored), want) << c.bytes << " bytes";

        // Drops the 30-byte header line and the 28-byte footer line; once its line feeds are
        // removed, the body must be the unbroken base64 of the blob.
        std::string body = armored.substr(30, armored.size() - 30 - 28);
        std::erase(body, '\n');
        EXPECT_EQ(body, base64_encode(blob));
    }
}

// An identity whose secret the agent holds: only the public blob is known here.
Signer agent_signer(const std::string& key_path)
{
    std::string line = test::public_key_file_line(key_path); // "ssh-ed25519 BASE64 comment"
    auto first = line.find(' ');
    auto second = line.find(' ', first + 1);
    // The base64 field lies between the first and the second space.
    auto blob = base64_decode(line.substr(first + 1, second - first - 1));
    EXPECT_TRUE(blob) << line;
    Signer signer;
    // Only public_key is set; it stays empty if decoding failed, which the EXPECT above reports.
    signer.public_key = blob.value_or(std::vector<std::uint8_t>{});
    return signer;
}

// Members are built in declaration order, and sock reads agent.socket_path(), so agent must stay
// declared before sock.
class AgentSigning : public testing::Test {
protected:
    test::TempDir keys;
    test::SshAgent agent;
    test::ScopedEnv sock{"SSH_AUTH_SOCK", agent.socket_path()};
};

TEST_F(AgentSigning, SignaturesVerifyWithSshKeygen)
{
    std::string key = test::make_ssh_key(keys, "id", "ed25519", "agent@tavro");
    agent.add(key);
    Signer signer = agent_signer(key);
    for (const std::string& nonce : std::vector<std::string>{"agent-nonce", "", " spaced "}) {
        std::string armored = sign_nonce(signer, nonce);
        std::string why;
        EXPECT_EQ(armored.size(), 298u);
        EXPECT_TRUE(sshsig_verifies(signer.public_key, nonce, armored, &why))
            << '"' << nonce << "\": " << why;
    }
}

TEST_F(AgentSigning, KeyTheAgentDoesNotHoldIsRefused)
{
    // The agent holds the held key but is asked to sign with the other key's public blob.
    agent.add(test::make_ssh_key(keys, "held", "ed25519", "held"));
    Signer signer = agent_signer(test::make_ssh_key(keys, "other", "ed25519", "other"));
    auto blob = sign_with_identity(signer, sshsig_signed_data("n"));
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error(),
              "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).");
}

TEST(AgentSigningPeer, UnreachableAgentErrorPassesUnchanged)
{
    // With SSH_AUTH_SOCK cleared and no secret, signing must try the agent and fail; the expected
    // text shows that this error passes through unchanged.
    test::ScopedEnv sock("SSH_AUTH_SOCK", std::nullopt);
    Signer signer = test::random_key_signer();
    signer.secret.reset();
    auto blob = sign_with_identity(signer, sshsig_signed_data("n"));
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error(), "Kan ssh-agent niet bereiken (SSH_AUTH_SOCK): variabele niet ingesteld");
}

std::string frame(const std::string& body)
{
    // Prefixes body with its size as four big-endian bytes, so "short" becomes 00 00 00 05
    // followed by "short"; this is the layout of WireWriter::put_string.
    std::uint32_t n = static_cast<std::uint32_t>(body.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           body;
}

std::string wire_string(const std::string& bytes)
{
    return frame(bytes);
}

// Answers a real agent never gives, from a stand-in on its own socket.
TEST(AgentSigningPeer, ReadsTheSignAnswerByItsFrame)
{
    struct Case {
        std::string reply_body;
        bool ok;
        std::string result; // the blob, or the error text
    };
    const std::string refused =
        "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).";
    // Each reply body is a type byte followed by fields. 0x0e with a string succeeds and ignores
    // any trailing bytes, and 0x05 and 0x0c give the refusal text. A bare 0x0e, or a string that
    // announces 5 bytes with only 2 present, gives the WIRE_SHORT text.
    const std::vector<Case> cases = {
        {"\x0e" + wire_string("opaque-blob") + "trailing", true, "opaque-blob"},
        {"\x0e" + wire_string(""), true, ""},
        {"\x05", false, refused},
        {"\x0c" + wire_string("x"), false, refused},
        {"\x0e", false, "onverwacht einde van bericht"},
        {"\x0e" + frame("short").substr(0, 6), false, "onverwacht einde van bericht"},
    };
    Signer signer = test::random_key_signer();
    signer.secret.reset();
    for (const Case& c : cases) {
        // A fresh StandInAgent serves each case, and SSH_AUTH_SOCK points at it only for this
        // iteration.
        test::StandInAgent standin(frame(c.reply_body));
        test::ScopedEnv sock("SSH_AUTH_SOCK", standin.socket_path());
        auto blob = sign_with_identity(signer, sshsig_signed_data("n"));
        ASSERT_EQ(blob.has_value(), c.ok) << (blob ? "" : blob.error());
        if (c.ok) {
            EXPECT_EQ(std::string(blob->begin(), blob->end()), c.result);
        } else {
            EXPECT_EQ(blob.error(), c.result);
        }
    }
}

TEST(AgentSigningPeer, SignRequestFrameHoldsBlobDataAndFlags)
{
    Signer signer = test::random_key_signer();
    signer.secret.reset();
    // A refusal reply is enough, because only the request the agent received is checked.
    test::StandInAgent standin(frame("\x05"));
    test::ScopedEnv sock("SSH_AUTH_SOCK", standin.socket_path());
    auto data = sshsig_signed_data("nonce");
    (void)sign_with_identity(signer, data);
    std::string request = standin.request();
    std::string blob(signer.public_key.begin(), signer.public_key.end());
    // The request is type byte 0x0d, then the key blob and the signed data as wire strings, then
    // four zero flag bytes, all inside one frame.
    std::string expected = frame("\x0d" + wire_string(blob) +
                                 wire_string(std::string(data.begin(), data.end())) + std::string(4, '\0'));
    // 165 = 4 (frame) + 1 (type) + 4 + 51 (key blob) + 4 + 97 (signed data) + 4 (flags).
    EXPECT_EQ(request.size(), 165u);
    EXPECT_EQ(request, expected);
}

// auth_fields against the test vault server: real challenges, and scripted
// challenge replies for the shapes a sound server never sends.
class AuthFields : public testing::Test {
protected:
    // Registers the signer's key with the test server before each test, since auth_fields asks for
    // a challenge by the key's fingerprint.
    void SetUp() override { test::load_key(server, signer); }

    // Checks the result against the key and the nonce, with ssh-keygen as judge.
    void expect_valid_fields(const Json& fields, const std::string& nonce)
    {
        ASSERT_TRUE(fields.is_object());
        ASSERT_EQ(fields.size(), 3u) << fields.dump();
        EXPECT_EQ(fields.at("fingerprint"), key_fingerprint(signer.public_key));
        EXPECT_EQ(fields.at("nonce"), nonce);
        std::string why;
        EXPECT_TRUE(
            sshsig_verifies(signer.public_key, nonce, fields.at("signature").get<std::string>(), &why))
            << why;
    }

    test::VaultServer server;
    Signer signer = random_key_signer();
    // client is built from server and signer, so both must stay declared above it.
    ApiClient client = new_api_client(server.base_url(), signer);
};

TEST_F(AuthFields, SignsTheNonceOfItsOwnChallenge)
{
    auto first = auth_fields(client);
    auto second = auth_fields(client);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    expect_valid_fields(*first, first->at("nonce").get<std::string>());
    expect_valid_fields(*second, second->at("nonce").get<std::string>());
    // Distinct nonces show that each call fetches a fresh challenge.
    EXPECT_NE(first->at("nonce"), second->at("nonce"));

    auto requests = server.requests();
    // Two calls make two requests: each call sends one challenge request whose body holds only the
    // fingerprint.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(test::request_path(request), "/api/ssh/challenge");
        EXPECT_EQ(request.body(), "{\"fingerprint\":\"" + key_fingerprint(signer.public_key) + "\"}");
    }
}

TEST_F(AuthFields, TakesTheNonceExactlyAsSent)
{
    struct Case {
        std::string reply;
        std::string nonce;
    };
    for (const Case& c :
         {Case{R"({"nonce":""})", ""}, Case{R"({"nonce":"  spaced nonce "})", "  spaced nonce "},
          Case{R"({"a":1,"nonce":"n-1","z":{"nonce":2}})", "n-1"},
          Case{R"({"nonce":"\u00fc\t\""})", "\xc3\xbc\t\""}}) {
        server.route("/api/ssh/challenge", {{"status", 200}, {"body", c.reply}});
        auto fields = auth_fields(client);
        ASSERT_TRUE(fields) << c.reply << ": " << fields.error();
        expect_valid_fields(*fields, c.nonce);
    }
}

TEST_F(AuthFields, RefusesAReplyWithoutAStringNonce)
{
    // Non-string nonces, a differently cased key and non-object replies all give the same error.
    for (std::string reply : {R"({"nonce":42})", R"({"nonce":null})", "{}", R"(["nonce"])", R"("nonce")",
                              R"({"Nonce":"x"})", R"({"nonce":["x"]})", "null"}) {
        server.route("/api/ssh/challenge", {{"status", 200}, {"body", reply}});
        auto fields = auth_fields(client);
        ASSERT_FALSE(fields) << reply;
        EXPECT_EQ(fields.error(), "Server gaf geen nonce.") << reply;
    }
}

TEST_F(AuthFields, PassesTransportErrorsOn)
{
    // A 403 reply's error member becomes the error text, while a 200 body that is not JSON gives a
    // fixed error.
    server.route("/api/ssh/challenge", {{"status", 403}, {"body", R"({"error":"Onbekende sleutel"})"}});
    auto refused = auth_fields(client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Onbekende sleutel");

    server.route("/api/ssh/challenge", {{"status", 200}, {"body", "no json"}});
    auto garbled = auth_fields(client);
    ASSERT_FALSE(garbled);
    EXPECT_EQ(garbled.error(), "Ongeldig antwoord van de server.");
}

// The two kinds of identity the program really has: a key file read by the
// key reader, and a key held by a running ssh-agent.
TEST(AuthFieldsIdentities, KeyFileAndAgentSignaturesVerify)
{
    test::TempDir keys;
    test::SshAgent agent;
    test::ScopedEnv sock("SSH_AUTH_SOCK", agent.socket_path());
    std::string file_key = test::make_ssh_key(keys, "file", "ed25519", "file@tavro");
    std::string agent_key = test::make_ssh_key(keys, "agent", "ed25519", "agent@tavro");
    agent.add(agent_key);

    auto from_file = load_key_file(file_key, std::nullopt);
    ASSERT_TRUE(from_file) << from_file.error();
    Signer from_agent = agent_signer(agent_key);
    // Each identity gets its own server with only its own key loaded, so a pass cannot come from
    // the other identity's key.
    for (const Signer* signer : {&*from_file, &from_agent}) {
        test::VaultServer server;
        test::load_key(server, *signer);
        ApiClient client = new_api_client(server.base_url(), *signer);
        auto fields = auth_fields(client);
        ASSERT_TRUE(fields) << fields.error();
        std::string nonce = fields->at("nonce").get<std::string>();
        std::string armored = fields->at("signature").get<std::string>();
        std::string why;
        EXPECT_TRUE(sshsig_verifies(signer->public_key, nonce, armored, &why)) << why;
        EXPECT_EQ(armored.size(), 298u);
    }
}

TEST(AuthFieldsIdentities, AgentRefusalEndsAfterTheChallenge)
{
    test::TempDir keys;
    test::SshAgent agent;
    test::ScopedEnv sock("SSH_AUTH_SOCK", agent.socket_path());
    // The key is made but never added to the agent.
    Signer signer = agent_signer(test::make_ssh_key(keys, "absent", "ed25519", "absent"));
    test::VaultServer server;
    test::load_key(server, signer);
    ApiClient client = new_api_client(server.base_url(), signer);
    auto fields = auth_fields(client);
    ASSERT_FALSE(fields);
    EXPECT_EQ(fields.error(),
              "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).");
    // After the refusal, nothing beyond the challenge request reaches the server.
    EXPECT_EQ(test::request_paths(server), std::vector<std::string>{"/api/ssh/challenge"});
}

} // namespace
} // namespace tavro
