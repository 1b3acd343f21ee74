// The command line facing faults and hostile input: closed or full standard
// streams, a process that must not dump its memory. The tavro executable runs
// against the test vault server with a key file.

#include "support/agent_fixture.hpp"
#include "support/process.hpp"
#include "support/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavro {
namespace {

using nlohmann::json;
using test::RunResult;

const std::string PASSWORD = "pw-Hostile-7f3a9";

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keys_ = std::make_unique<test::TempDir>();
        key_ = test::make_ssh_key(*keys_, "id_ed25519", "ed25519", "tester");
        fingerprint_ = test::keygen_fingerprint(key_);
    }
    static void TearDownTestSuite() { keys_.reset(); }

    void SetUp() override
    {
        server_.load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                             {"entries", json::array({{{"id", 1},
                                                                       {"name", "Mail"},
                                                                       {"username", "jan"},
                                                                       {"password", PASSWORD}}})}}})}});
        write_settings(server_.base_url());
    }

    void write_settings(const std::string& server_url)
    {
        json s = {
            {"server_url", server_url}, {"key_source", "file"}, {"key_path", key_}, {"clear_seconds", 30}};
        test::write_text_file(config_, s.dump());
    }

    test::EnvChanges env() const { return {{"TAVRO_CONFIG", config_}, {"SSH_AUTH_SOCK", std::nullopt}}; }

    RunResult tavro(std::vector<std::string> args, std::optional<std::string> input = std::nullopt)
    {
        return test::run_tavro(std::move(args), env(), std::move(input));
    }

    // tavro with the shell's redirections applied (">&-" closes standard output).
    RunResult tavro_redirected(const std::string& redirections, const std::vector<std::string>& args)
    {
        test::RunOptions o;
        o.argv = {"sh", "-c", "exec \"$0\" \"$@\" " + redirections, test::tavro_binary()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = env();
        return test::run(o);
    }

    std::unique_ptr<test::PtySession> terminal(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {test::tavro_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<test::PtySession>(argv, env());
    }

    static std::string without_cr(std::string s)
    {
        std::erase(s, '\r');
        return s;
    }

    bool any_request_holds(const std::string& text)
    {
        for (const auto& request : server_.requests())
            if (request.raw.find(text) != std::string::npos)
                return true;
        return false;
    }

    static inline std::unique_ptr<test::TempDir> keys_;
    static inline std::string key_, fingerprint_;
    test::VaultServer server_;
    test::TempDir dir_;
    std::string config_ = dir_.file("config.json");
};

// --- text from elsewhere at a terminal ---------------------------------------------

// Text with what a hostile service would send to a terminal: a screen clear,
// a carriage return that overwrites the line, a forged result line, a C1
// control sequence introducer and an OSC 52 clipboard write.
const std::string EVIL_NAME = "Evil\x1b[2J\rnep\n42\tBank";
const std::string EVIL_USER = "\xC2\x9B"
                              "31m";
const std::string EVIL_PASSWORD = "pw\x1b]52;c;aGk=\x07";

TEST_F(Hostile, TextFromElsewhereIsShownEscapedAtATerminal)
{
    server_.load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                         {"entries", json::array({{{"id", 7},
                                                                   {"name", EVIL_NAME},
                                                                   {"username", EVIL_USER},
                                                                   {"password", EVIL_PASSWORD}}})}}})}});
    server_.route("/api/ssh/get", {{"status", 403}, {"body", json({{"error", "nee\x1b[31m rood"}}).dump()}});
    const std::string commented_key = test::make_ssh_key(dir_, "commented", "ed25519", "a\x1b[2Jb");
    struct Case {
        std::vector<std::string> args;
        std::string shown; // what the terminal must show
    };
    const std::vector<Case> cases = {
        {{"search", "evil"}, "7\tEvil\\x1b[2J\\x0dnep\\x0a42\\x09Bank  (\\u009b31m)\r\n"},
        {{"get", "id:7"}, "tavro: nee\\x1b[31m rood\r\n"},
        {{"key", "--key", commented_key}, " a\\x1b[2Jb\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto session = terminal(c.args);
        session->wait();
        EXPECT_NE(session->output().find(c.shown), std::string::npos) << session->output();
        EXPECT_EQ(session->output().find('\x1b'), std::string::npos) << session->output();
        EXPECT_EQ(session->output().find("\xC2\x9B"), std::string::npos) << session->output();
    }
}

TEST_F(Hostile, APasswordIsEscapedAtATerminalAndExactInAPipe)
{
    server_.load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                         {"entries", json::array({{{"id", 7},
                                                                   {"name", EVIL_NAME},
                                                                   {"username", EVIL_USER},
                                                                   {"password", EVIL_PASSWORD}}})}}})}});
    auto session = terminal({"get", "id:7"});
    EXPECT_EQ(session->wait(), 0);
    EXPECT_EQ(session->output(), "pw\\x1b]52;c;aGk=\\x07\r\n");

    RunResult piped = tavro({"get", "id:7"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, EVIL_PASSWORD);
}

// JSON escapes C0 itself. At a terminal the C1 controls, which it writes as
// plain bytes and 8-bit terminals obey, are written as \u escapes too: the
// same JSON value. Into a pipe the output stays byte for byte the writer's.
TEST_F(Hostile, JsonAtATerminalEscapesC1ControlsAndIsExactInAPipe)
{
    const std::string evil_password = "pw\xC2\x9D"
                                      "0;x\xC2\x9C";
    server_.load({{"keys", json::array({{{"public_key", test::public_key_file_line(key_)},
                                         {"entries", json::array({{{"id", 7},
                                                                   {"name", EVIL_NAME},
                                                                   {"username", EVIL_USER},
                                                                   {"password", evil_password}}})}}})}});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> at_terminal; // what the terminal must show
        std::vector<std::string> in_pipe;     // what the pipe must carry
    };
    const std::vector<Case> cases = {
        {{"search", "evil", "--json"},
         {"\"name\": \"Evil\\u001b[2J\\rnep\\n42\\tBank\"", "\"username\": \"\\u009b31m\""},
         {"\"username\": \"" + EVIL_USER + "\""}},
        {{"get", "id:7", "--json"},
         {"\"password\": \"pw\\u009d0;x\\u009c\"", "\"username\": \"\\u009b31m\""},
         {"\"password\": \"" + evil_password + "\"", "\"username\": \"" + EVIL_USER + "\""}},
        // Each run creates an entry of its own, so the two ids differ, and so
        // may the two times.
        {{"add", "nieuw\xC2\x85x\xC2\x80\xC2\x9F\xC2\xA0!", "--generate", "--json"},
         {"\"name\": \"nieuw\\u0085x\\u0080\\u009f\xC2\xA0!\""},
         {"\"name\": \"nieuw\xC2\x85x\xC2\x80\xC2\x9F\xC2\xA0!\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto session = terminal(c.args);
        EXPECT_EQ(session->wait(), 0) << session->output();
        for (const auto& part : c.at_terminal)
            EXPECT_NE(session->output().find(part), std::string::npos) << part << "\n" << session->output();
        for (unsigned char c1 = 0x80; c1 <= 0x9F; ++c1)
            EXPECT_EQ(session->output().find(std::string("\xC2") + static_cast<char>(c1)), std::string::npos)
                << session->output();

        RunResult piped = tavro(c.args);
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        for (const auto& part : c.in_pipe)
            EXPECT_NE(piped.out.find(part), std::string::npos) << part << "\n" << piped.out;
        json from_pipe = json::parse(piped.out), from_terminal = json::parse(without_cr(session->output()));
        if (c.args[0] == "add") {
            for (const char* own : {"id", "updated_at"})
                from_pipe.erase(own), from_terminal.erase(own);
        }
        EXPECT_EQ(from_pipe, from_terminal);
    }
}

// --- standard streams ----------------------------------------------------------

TEST_F(Hostile, ClosedStandardStreamsAreTheNullDeviceNotTheNextOpenFile)
{
    struct Case {
        std::string redirections;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::vector<Case> cases = {
        // The value goes nowhere rather than into a socket that took number 1.
        {">&-", {"get", "Mail"}, 0, ""},
        {">&-", {"key"}, 0, ""},
        {">&-", {"search"}, 0, ""},
        // Standard input reads as empty rather than as another open file.
        {"<&-", {"add", "Nieuw", "--password-stdin"}, 1, "tavro: Het wachtwoord mag niet leeg zijn.\n"},
        // An error with standard error closed still ends in exit code 1.
        {"2>&-", {"get", "Onbekend"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.redirections + " " + c.args[0]);
        server_.clear();
        RunResult r = tavro_redirected(c.redirections, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(any_request_holds(PASSWORD));
    }
    EXPECT_EQ(server_.entries(fingerprint_).size(), 1u);
}

TEST_F(Hostile, AResultThatCannotBeWrittenIsAnError)
{
    for (auto args :
         {std::vector<std::string>{"get", "Mail"}, {"search"}, {"key"}, {"--version"}, {"config"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = tavro_redirected(">/dev/full", args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tavro: No space left on device (os error 28)\n");
    }
}

// --- input without end -------------------------------------------------------------

// Runs tavro with its memory bounded, as `ulimit -v` does; under
// AddressSanitizer, whose shadow memory needs the whole address space, the
// sanitizer's own resident-memory limit bounds it instead.
RunResult tavro_with_bounded_memory(const std::vector<std::string>& args, test::EnvChanges env,
                                    std::optional<std::string> input = std::nullopt)
{
    test::RunOptions o;
    o.stdin_data = std::move(input);
#if defined(__SANITIZE_ADDRESS__)
    o.argv = {test::tavro_binary()};
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:hard_rss_limit_mb=1024"});
#else
    o.argv = {"sh", "-c", "ulimit -v 1048576; exec \"$0\" \"$@\"", test::tavro_binary()};
#endif
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = std::move(env);
    o.timeout = std::chrono::seconds(60);
    return test::run(o);
}

TEST_F(Hostile, AReplyThatNeverEndsIsCutOffWithinBoundedMemory)
{
    server_.route("/api/ssh/search", {{"status", 200}, {"endless", true}});
    RunResult r = tavro_with_bounded_memory({"search"}, env());
    EXPECT_EQ(r.exit_code, 1) << "signal " << r.term_signal;
    EXPECT_EQ(r.err, "tavro: Antwoord van " + server_.base_url() +
                         "/api/ssh/search is groter dan 32 MiB; controleer de server-URL.\n");
}

TEST_F(Hostile, StandardInputIsReadNoFurtherThanAPasswordCanReach)
{
    RunResult r =
        tavro_with_bounded_memory({"add", "Nieuw", "--password-stdin"}, env(), std::string(100 << 20, 'x'));
    EXPECT_EQ(r.exit_code, 1) << "signal " << r.term_signal;
    EXPECT_EQ(r.err, "tavro: Kan stdin niet lezen: meer dan 64 KiB (geef alleen het wachtwoord)\n");
    EXPECT_EQ(server_.connections(), 0);
}

// --- waits without end -----------------------------------------------------------

TEST_F(Hostile, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string config; // TAVRO_CONFIG
        std::vector<std::string> args;
        std::string err;
        int exit_code;
    };
    const std::string defaults_used = "); standaardwaarden gebruikt.\n";
    const std::vector<Case> cases = {
        {config_,
         {"key", "--key", fifo},
         "tavro: Kan sleutelbestand " + fifo + " niet lezen: geen gewoon bestand\n",
         1},
        {fifo,
         {"--version"},
         "Instellingen in " + fifo + " zijn onleesbaar (geen gewoon bestand" + defaults_used,
         0},
        {"/dev/zero",
         {"--version"},
         "Instellingen in /dev/zero zijn onleesbaar (geen gewoon bestand" + defaults_used,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config + " " + c.args[0]);
        test::RunOptions o;
        o.argv = {test::tavro_binary()};
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        o.env = {{"TAVRO_CONFIG", c.config}, {"SSH_AUTH_SOCK", std::nullopt}};
        o.timeout = std::chrono::seconds(10);
        RunResult r = test::run(o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Hostile, AnAgentThatNeverAnswersIsGivenUpAfterTenSeconds)
{
    test::StandInAgent agent("", /*read_request=*/true, /*hold_open=*/true);
    test::EnvChanges with_agent = env();
    with_agent.push_back({"SSH_AUTH_SOCK", agent.socket_path()});
    RunResult r = test::run_tavro({"key", "--key", "agent"}, with_agent);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tavro: ssh-agent antwoordde niet binnen 10 s; controleer de agent (SSH_AUTH_SOCK).\n");
}

// Takes connections on an X display's socket, as a stopped X server does: it
// never answers them, or it answers the first connection's set-up and no
// other (a server that stops between two connections). The display number is
// the first free one from 4000.
class FakeXServer {
public:
    enum class Answers { never, first_only };

    FakeXServer(bool tcp, Answers answers)
    {
        for (unsigned n = 4000; n < 4100 && fd_ < 0; ++n) {
            int fd = ::socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if ((tcp ? bind_tcp(fd, n) : bind_abstract(fd, n)) && ::listen(fd, 4) == 0) {
                fd_ = fd;
                display_ = (tcp ? "127.0.0.1:" : ":") + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
        if (fd_ < 0)
            throw std::runtime_error("no free display number");
        if (answers == Answers::first_only)
            server_ = std::thread([this] { serve(); });
    }
    ~FakeXServer()
    {
        ::shutdown(fd_, SHUT_RDWR); // ends the accept below
        if (server_.joinable())
            server_.join();
        for (int fd : taken_)
            ::close(fd);
        ::close(fd_);
    }
    const std::string& display() const { return display_; }

private:
    // The first connection's set-up is read and answered; every later one is
    // taken and left without a word.
    void serve()
    {
        for (;;) {
            int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (taken_.empty())
                answer_setup(fd);
            taken_.push_back(fd);
        }
    }

    static void answer_setup(int fd)
    {
        unsigned char request[12];
        if (::recv(fd, request, sizeof request, MSG_WAITALL) != sizeof request)
            return;
        const std::size_t auth = (request[6] | request[7] << 8) + (request[8] | request[9] << 8);
        std::vector<unsigned char> rest((auth + 3) / 4 * 4 + 16); // both names padded
        (void)::recv(fd, rest.data(), rest.size(), MSG_DONTWAIT);
        const std::vector<unsigned char> reply = setup_reply();
        (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    // A minimal valid Success reply (little-endian): one pixmap format, one
    // screen with one depth and one visual.
    static std::vector<unsigned char> setup_reply()
    {
        std::vector<unsigned char> body;
        auto u8 = [&](unsigned v) { body.push_back(static_cast<unsigned char>(v)); };
        auto u16 = [&](unsigned v) { u8(v & 0xff), u8(v >> 8 & 0xff); };
        auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
        u32(1);                       // release
        u32(0x00200000);              // resource id base
        u32(0x001fffff);              // resource id mask
        u32(0);                       // motion buffer
        u16(4);                       // vendor length
        u16(0xffff);                  // maximum request length
        u8(1), u8(1);                 // screens, formats
        u8(0), u8(0), u8(32), u8(32); // byte orders, scanline unit and pad
        u8(8), u8(255);               // keycodes
        u32(0);                       // unused
        for (char c : {'f', 'a', 'k', 'e'})
            u8(static_cast<unsigned char>(c));
        u8(24), u8(32), u8(32), u8(0), u32(0);                // the pixmap format
        u32(0x100), u32(0x20), u32(0xffffff), u32(0), u32(0); // root, colormap, pixels, input mask
        u16(1280), u16(800), u16(338), u16(211);              // size in pixels and millimetres
        u16(1), u16(1), u32(0x21);                            // colormaps, root visual
        u8(0), u8(0), u8(24), u8(1);                          // backing store, save unders, depth, depths
        u8(24), u8(0), u16(1), u32(0);                        // the depth: 24, one visual
        u32(0x21), u8(4), u8(8), u16(256);                    // the visual: TrueColor
        u32(0xff0000), u32(0xff00), u32(0xff), u32(0);
        std::vector<unsigned char> reply = {1, 0, 11, 0, 0, 0};
        const std::size_t words = body.size() / 4;
        reply.push_back(static_cast<unsigned char>(words & 0xff));
        reply.push_back(static_cast<unsigned char>(words >> 8));
        reply.insert(reply.end(), body.begin(), body.end());
        return reply;
    }

    static bool bind_abstract(int fd, unsigned n)
    {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, path.data(), path.size());
        auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    }
    static bool bind_tcp(int fd, unsigned n)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    int fd_ = -1;
    std::string display_;
    std::thread server_;
    std::vector<int> taken_; // touched by the server thread until it is joined
};

TEST_F(Hostile, AnXServerThatDoesNotAnswerIsGivenUpAfterFiveSeconds)
{
    using Answers = FakeXServer::Answers;
    for (Answers answers : {Answers::never, Answers::first_only}) {
        for (bool tcp : {false, true}) {
            FakeXServer x(tcp, answers);
            SCOPED_TRACE(x.display() +
                         (answers == Answers::never ? ", never answers" : ", answers the probe only"));
            test::EnvChanges with_display = env();
            with_display.push_back({"DISPLAY", x.display()});
            test::RunOptions o;
            o.argv = {test::tavro_binary(), "get", "Mail", "--copy"};
            o.env = with_display;
            o.timeout = std::chrono::seconds(30);
            RunResult r = test::run(o);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "tavro: Geen klembord beschikbaar: de X-server (" + x.display() +
                                 ") antwoordt niet binnen 5 s.\n");
        }
    }
}

// --- memory that must not leave the process ------------------------------------

TEST_F(Hostile, TheRunningProgramMayNotDumpCore)
{
    auto session = terminal({"add", "Nieuw"});
    ASSERT_TRUE(session->expect("Wachtwoord: ")) << session->output();
    std::ifstream limits("/proc/" + std::to_string(session->pid()) + "/limits");
    std::string line;
    std::string core_line;
    while (std::getline(limits, line))
        if (line.rfind("Max core file size", 0) == 0)
            core_line = line;
    EXPECT_EQ(core_line.substr(0, 68),
              "Max core file size        0                    0                    ");
    session->send("\x03");
    session->wait();
}

} // namespace
} // namespace tavro
