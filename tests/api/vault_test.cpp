/*
 * Tests the vault calls for searching, getting and creating entries against a test vault server.
 * Each call first fetches a challenge, then sends one signed request. Each VaultCalls test starts
 * from a server that knows a random key holding three stored entries, and `script` overrides a
 * route's reply to feed malformed or failing answers. The tests check how replies are read, the
 * compact sorted request bodies, trimming, validation before any request, how errors are passed
 * on, and fresh nonces. AgentVaultCalls repeats the calls with signatures made by a real
 * ssh-agent.
 */
#include "api/vault.hpp"

#include "sshsig_check.hpp"
#include "support/agent_fixture.hpp"
#include "vault_peer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {

using api::ApiClient;
using api::create_entry;
using api::EntryMeta;
using api::EntryRef;
using api::get_entry;
using api::new_api_client;
using api::NewEntry;
using api::search_entries;
using api::validate_new_entry;
using identity::key_fingerprint;
using identity::Signer;

namespace {

using test::request_paths;
using test::sorted_body_keys;

// The error text that every test below expects when a reply does not have the shape a call needs.
const std::string WRONG_SHAPE = "Ongeldig antwoord van de server.";

Json stored_entries()
{
    // The negative id, the spaced name and the empty strings let the tests show that values pass
    // through unchanged.
    return Json::parse(R"([
        {"id": 1, "name": "Mail", "username": "anna", "url": "https://mail.example/", "password": "m41l",
         "updated_at": "2024-05-01T10:00:00Z"},
        {"id": -5, "name": " Bank ", "username": "", "url": "", "password": "", "updated_at": ""},
        {"id": 7, "name": "Forum", "username": "anna_f", "url": "", "password": "f0rum pw", "updated_at": "x"}
    ])");
}

// Every call runs against the test vault server, which checks each signature
// and each nonce as the real service does.
class VaultCalls : public testing::Test {
protected:
    // Loads the key before any call, so the server can verify the client's signatures from the
    // first request on.
    void SetUp() override { test::load_key(server, signer, stored_entries()); }

    // The call's own request: the one after its challenge.
    std::string call_body()
    {
        // A call that gets that far makes exactly two requests: the challenge, then the call
        // itself.
        auto requests = server.requests();
        EXPECT_EQ(requests.size(), 2u);
        // The guard avoids calling back() on an empty list when the expectation above has already
        // failed.
        return requests.empty() ? "" : requests.back().body();
    }

    // Replaces the server's reply for the path, with status 200 unless given. A loop can call it
    // again on each turn, and the last reply set is the one used.
    void script(const std::string& path, const std::string& body, int status = 200)
    {
        server.route(path, {{"status", status}, {"body", body}});
    }

    test::VaultServer server;
    Signer signer = test::random_key_signer();
    // Members are initialized in declaration order, so `server` and `signer` exist before the
    // client reads `base_url()` and the signer.
    ApiClient client = new_api_client(server.base_url(), signer);
};

TEST_F(VaultCalls, SearchWithEmptyTextListsAllInOrder)
{
    auto entries = search_entries(client, "");
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], (EntryMeta{1, "Mail", "anna", "https://mail.example/", "2024-05-01T10:00:00Z"}));
    EXPECT_EQ((*entries)[1], (EntryMeta{-5, " Bank ", "", "", ""}));
    EXPECT_EQ((*entries)[2].name, "Forum");

    EXPECT_EQ(request_paths(server), (std::vector<std::string>{"/api/ssh/challenge", "/api/ssh/search"}));
    std::string body = call_body();
    EXPECT_EQ(sorted_body_keys(body), (std::vector<std::string>{"fingerprint", "nonce", "q", "signature"}));
    // An empty search text is still sent as an empty string `"q":""`, not left out.
    EXPECT_NE(body.find(R"("q":"")"), std::string::npos) << body;
}

TEST_F(VaultCalls, SearchSendsItsTextUnchanged)
{
    // "anna_" matches only entry 7, whose username is "anna_f". Mail's username "anna" does not
    // contain the underscore, so the text is not treated as a pattern.
    auto entries = search_entries(client, "anna_");
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].id, 7);
    EXPECT_NE(call_body().find(R"("q":"anna_")"), std::string::npos);
}

TEST_F(VaultCalls, SearchReadsTheEntriesMemberOrFails)
{
    struct Case {
        std::string reply;
        bool ok;
        std::size_t count;
    };
    // Replies with no "entries" member read as zero entries, even when they are not objects ("[]",
    // "42"), and unknown members are ignored. An "entries" value that is not an array, or any
    // entry with no integer id or with a null field, fails the whole call.
    const std::vector<Case> cases = {
        {"{}", true, 0},
        {"[]", true, 0},
        {"[{\"id\":1,\"name\":\"x\"}]", true, 0},
        {"42", true, 0},
        {R"({"entries":[]})", true, 0},
        {R"({"entries":[{"id":1,"name":"a"},{"id":1,"name":"a","tags":[]}],"more":true})", true, 2},
        {R"({"entries":null})", false, 0},
        {R"({"entries":{}})", false, 0},
        {R"({"entries":"a"})", false, 0},
        {R"({"entries":[{"id":1,"name":"a"},{"name":"b"}]})", false, 0},
        {R"({"entries":[{"id":1,"name":"a","url":null}]})", false, 0},
        {R"({"entries":[{"id":1.0,"name":"a"}]})", false, 0},
        // Of a repeated key the last counts, in the reply and in an entry.
        {R"({"entries":[{"name":"no id"}],"entries":[{"id":1,"name":"a","name":"b"}]})", true, 1},
        {R"({"entries":[{"id":1,"name":"a"}],"entries":null})", false, 0},
        {R"({"entries":[{"id":1,"name":"a","id":"x"}]})", false, 0},
        {R"({"entries":[{"id":1,"name":"a"}]} x)", false, 0},
    };
    // The same client is reused. Each turn overwrites the route, so earlier cases have no effect
    // on later ones.
    for (const Case& c : cases) {
        script("/api/ssh/search", c.reply);
        auto entries = search_entries(client, "");
        ASSERT_EQ(entries.has_value(), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(entries->size(), c.count) << c.reply;
        } else {
            EXPECT_EQ(entries.error(), WRONG_SHAPE) << c.reply;
        }
    }
}

TEST_F(VaultCalls, GetByIdSendsTheIntegerAndReadsThePassword)
{
    auto entry = get_entry(client, EntryRef{std::int64_t{1}});
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->meta.name, "Mail");
    EXPECT_EQ(entry->password.view(), "m41l");
    // Clearing the captured requests lets call_body see only the second call's challenge and
    // request.
    server.clear();

    auto negative = get_entry(client, EntryRef{std::int64_t{-5}});
    ASSERT_TRUE(negative) << negative.error();
    EXPECT_EQ(negative->meta.name, " Bank ");
    EXPECT_EQ(negative->password.view(), "");
    std::string body = call_body();
    EXPECT_EQ(sorted_body_keys(body), (std::vector<std::string>{"fingerprint", "id", "nonce", "signature"}));
    // The comma follows the id because keys are sorted and "nonce" comes next. This also shows
    // that -5 is sent as a JSON integer, not a string.
    EXPECT_NE(body.find(R"("id":-5,)"), std::string::npos) << body;
}

TEST_F(VaultCalls, GetByNameSendsTheNameAsGiven)
{
    // The name goes out with its spaces, and the match is exact: "Bank" without spaces below is
    // not found.
    auto entry = get_entry(client, EntryRef{std::string_view(" Bank ")});
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->meta.id, -5);
    std::string body = call_body();
    EXPECT_EQ(sorted_body_keys(body),
              (std::vector<std::string>{"fingerprint", "name", "nonce", "signature"}));
    EXPECT_NE(body.find(R"("name":" Bank ")"), std::string::npos) << body;

    auto missing = get_entry(client, EntryRef{std::string_view("Bank")});
    ASSERT_FALSE(missing);
    // The text comes from the reply's "error" member and is passed on unchanged.
    EXPECT_EQ(missing.error(), "entry not found"); // the service's own "error" text
}

TEST_F(VaultCalls, GetNeedsAnEntryWithAPassword)
{
    struct Case {
        std::string reply;
        bool ok;
    };
    // An entry object with an integer id, a name and a string password is needed. An empty
    // password and extra members are accepted. A missing entry, a null or missing password, a
    // missing id, or an entry given as an array all count as the wrong shape.
    const std::vector<Case> cases = {
        {R"({"entry":{"id":2,"name":"n","password":""}})", true},
        {R"({"entry":{"id":2,"name":"n","password":"p","tags":[1]}})", true},
        {R"({})", false},
        {R"({"entry":null})", false},
        {R"([{"id":2,"name":"n","password":"p"}])", false},
        {R"({"entry":{"id":2,"name":"n"}})", false},
        {R"({"entry":{"id":2,"name":"n","password":null}})", false},
        {R"({"entry":{"name":"n","password":"p"}})", false},
        {R"({"entry":[2,"n"]})", false},
    };
    for (const Case& c : cases) {
        script("/api/ssh/get", c.reply);
        auto entry = get_entry(client, EntryRef{std::int64_t{2}});
        ASSERT_EQ(entry.has_value(), c.ok) << c.reply;
        if (!c.ok) {
            EXPECT_EQ(entry.error(), WRONG_SHAPE) << c.reply;
        }
    }
}

TEST_F(VaultCalls, CreateTrimsTheTextsButNotThePassword)
{
    // The name starts with a no-break space and ends with a tab, and the url ends with a newline.
    // All three texts come back trimmed, while the one-space password is kept.
    NewEntry entry{"\u00a0 Nieuw\t", "  bob ", " https://n.example/\n", SecretString(" ")};
    auto created = create_entry(client, entry);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->id, 8);
    EXPECT_EQ(created->name, "Nieuw");
    EXPECT_EQ(created->username, "bob");
    EXPECT_EQ(created->url, "https://n.example/");
    EXPECT_FALSE(created->updated_at.empty());
    // create_entry trims a copy of the texts, so the caller's NewEntry still holds its untrimmed
    // name.
    EXPECT_EQ(entry.name, "\u00a0 Nieuw\t"); // the caller's record is left as it was

    EXPECT_EQ(sorted_body_keys(call_body()),
              (std::vector<std::string>{"fingerprint", "name", "nonce", "password", "signature", "url",
                                        "username"}));
    // Reads back what the server stored under this key's fingerprint. The newest entry is last and
    // holds the trimmed name with the untouched password.
    Json stored = server.entries(key_fingerprint(signer.public_key)).back();
    EXPECT_EQ(stored["name"], "Nieuw");
    EXPECT_EQ(stored["password"], " ");
}

TEST_F(VaultCalls, CreateRefusesBeforeAnyRequest)
{
    struct Case {
        std::string name;
        std::string password;
        std::string error;
    };
    // Tabs, the ideographic space and the no-break space all count as an empty name. When both
    // fields are empty, the name error is the one reported.
    const std::vector<Case> cases = {
        {"", "pw", "Geef een naam op."},
        {" \t\u3000\u00a0", "pw", "Geef een naam op."},
        {"", "", "Geef een naam op."},
        {"n", "", "Het wachtwoord mag niet leeg zijn."},
    };
    for (const Case& c : cases) {
        NewEntry entry{c.name, "", "", SecretString(c.password)};
        auto status = validate_new_entry(entry);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.error);
        auto created = create_entry(client, entry);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), c.error);
    }
    // Each failure came from local validation, so not even a challenge reached the server.
    EXPECT_TRUE(request_paths(server).empty());
    // " n " passes because only the trimmed name must be non-empty, and a password of one space is
    // not empty.
    EXPECT_TRUE(validate_new_entry(NewEntry{" n ", "", "", SecretString(" ")}));
}

TEST_F(VaultCalls, CreateNeedsTheStoredEntryInTheReply)
{
    for (std::string reply :
         {"{}", R"({"entry":null})", R"({"entry":{"name":"n"}})", "[]", R"({"entry":"n"})"}) {
        script("/api/ssh/create", reply);
        auto created = create_entry(client, NewEntry{"n", "", "", SecretString("p")});
        ASSERT_FALSE(created) << reply;
        EXPECT_EQ(created.error(), WRONG_SHAPE) << reply;
    }
    // Unlike get, create accepts an entry sent as an array and takes 9 as its id.
    script("/api/ssh/create", R"({"entry":[9,"n"]})");
    auto array_form = create_entry(client, NewEntry{"n", "", "", SecretString("p")});
    ASSERT_TRUE(array_form) << array_form.error();
    EXPECT_EQ(array_form->id, 9);
}

TEST_F(VaultCalls, FailuresOfTheChallengeAndTheCallPassUnchanged)
{
    // A failed challenge ends the call: its "error" text is returned, and the call's own request
    // is never sent.
    script("/api/ssh/challenge", R"({"error":"Sleutel onbekend"})", 403);
    auto search = search_entries(client, "");
    ASSERT_FALSE(search);
    EXPECT_EQ(search.error(), "Sleutel onbekend");
    EXPECT_EQ(request_paths(server), std::vector<std::string>{"/api/ssh/challenge"});

    server.clear();
    // A non-JSON body with status 500 yields a message naming the HTTP status.
    script("/api/ssh/get", "<html>oops</html>", 500);
    auto get = get_entry(client, EntryRef{std::int64_t{1}});
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error(), "Server gaf HTTP 500.");
}

TEST_F(VaultCalls, EachCallUsesAFreshNonce)
{
    ASSERT_TRUE(search_entries(client, ""));
    ASSERT_TRUE(get_entry(client, EntryRef{std::int64_t{7}}));
    auto created = create_entry(client, NewEntry{"x", "", "", SecretString("y")});
    ASSERT_TRUE(created) << created.error();
    std::vector<std::string> nonces;
    for (const auto& request : server.requests()) {
        if (test::request_path(request) != "/api/ssh/challenge")
            nonces.push_back(Json::parse(request.body()).at("nonce").get<std::string>());
    }
    // One nonce per signed call (search, get, create); the challenge requests are skipped above.
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_NE(nonces[1], nonces[2]);
}

// An agent identity: the real ssh-agent signs, the server verifies.
class AgentVaultCalls : public testing::Test {
protected:
    Signer agent_signer(const std::string& key_path)
    {
        // Skips "ssh-ed25519 " (11 letters plus the space, 12 characters) and decodes the base64
        // field up to the next space.
        std::string line = test::public_key_file_line(key_path);
        auto blob = base64_decode(line.substr(12, line.find(' ', 12) - 12));
        Signer s;
        // Only the public key is set on this signer. If decoding fails the key is left empty, and
        // the server will not know it.
        s.public_key = blob.value_or(std::vector<std::uint8_t>{});
        return s;
    }

    test::TempDir keys;
    test::SshAgent agent;
    // Declared after `agent`, so the agent is already running when its socket path is put into
    // SSH_AUTH_SOCK.
    test::ScopedEnv sock{"SSH_AUTH_SOCK", agent.socket_path()};
    test::VaultServer server;
};

TEST_F(AgentVaultCalls, AllThreeCallsWork)
{
    std::string key = test::make_ssh_key(keys, "id", "ed25519", "agent");
    // The key is added to the agent before the signer is built, so the agent can sign with it.
    agent.add(key);
    Signer signer = agent_signer(key);
    test::load_key(server, signer, stored_entries());
    ApiClient client = new_api_client(server.base_url(), signer);

    auto entries = search_entries(client, "");
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(entries->size(), 3u);
    auto entry = get_entry(client, EntryRef{std::int64_t{7}});
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->password.view(), "f0rum pw");
    auto created = create_entry(client, NewEntry{"Nieuw", "", "", SecretString("pw")});
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->name, "Nieuw");
}

TEST_F(AgentVaultCalls, RefusedSignatureSendsNoCall)
{
    // This key is made but never added to the agent, so the agent refuses to sign.
    Signer signer = agent_signer(test::make_ssh_key(keys, "not-added", "ed25519", "x"));
    test::load_key(server, signer, stored_entries());
    ApiClient client = new_api_client(server.base_url(), signer);
    auto created = create_entry(client, NewEntry{"n", "", "", SecretString("p")});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(),
              "ssh-agent weigerde te ondertekenen (sleutel vergrendeld of bevestiging geweigerd?).");
    // The challenge was fetched, but the refused signature stopped the call before its request was
    // sent.
    EXPECT_EQ(request_paths(server), std::vector<std::string>{"/api/ssh/challenge"});
}

} // namespace
} // namespace tavro
