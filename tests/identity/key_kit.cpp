#include "key_kit.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro::test {

namespace {

const std::string BEGIN = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
const std::string END = "-----END OPENSSH PRIVATE KEY-----\n";
const std::string MAGIC{"openssh-key-v1\0", 15};

// A cursor over a blob that throws on a short read: the blobs are the test's own.
struct Cursor {
    const std::string& s;
    std::size_t pos = 0;
    std::string raw(std::size_t n)
    {
        if (n > s.size() - pos)
            throw std::runtime_error("short blob");
        auto out = s.substr(pos, n);
        pos += n;
        return out;
    }
    std::uint32_t u32()
    {
        auto b = raw(4);
        return (std::uint32_t{static_cast<unsigned char>(b[0])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(b[1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(b[2])} << 8) | static_cast<unsigned char>(b[3]);
    }
    std::string string() { return raw(u32()); }
};

RunResult run_keygen(std::vector<std::string> args)
{
    args.insert(args.begin(), "ssh-keygen");
    RunOptions options;
    options.argv = std::move(args);
    auto r = run(options);
    if (r.exit_code != 0)
        throw std::runtime_error("ssh-keygen failed: " + r.err);
    return r;
}

std::string without_line_feed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

std::string wire_u32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string wire_string(const std::string& s)
{
    return wire_u32(static_cast<std::uint32_t>(s.size())) + s;
}

std::string unarmour(const std::string& text)
{
    auto begin = text.find(BEGIN);
    auto end = text.find(END);
    if (begin != 0 || end == std::string::npos)
        throw std::runtime_error("not an OpenSSH key file");
    std::string body;
    for (char c : text.substr(BEGIN.size(), end - BEGIN.size()))
        if (c != '\n')
            body.push_back(c);
    auto decoded = base64_decode(body);
    if (!decoded)
        throw std::runtime_error("bad Base64");
    return {decoded->begin(), decoded->end()};
}

std::string armour(const std::string& blob)
{
    std::string b64 = base64_encode(as_bytes(blob));
    std::string text = BEGIN;
    for (std::size_t i = 0; i < b64.size(); i += 70)
        text += b64.substr(i, 70) + "\n";
    return text + END;
}

KeyEnvelope split_envelope(const std::string& blob, std::size_t tag_len)
{
    Cursor c{blob};
    if (c.raw(MAGIC.size()) != MAGIC)
        throw std::runtime_error("bad magic");
    KeyEnvelope env;
    env.cipher = c.string();
    env.kdf = c.string();
    env.kdf_options = c.string();
    env.count = c.u32();
    env.public_key = c.string();
    env.section = c.string();
    env.tag = c.raw(tag_len);
    if (c.pos != blob.size())
        throw std::runtime_error("trailing bytes");
    return env;
}

std::string join_envelope(const KeyEnvelope& env)
{
    return MAGIC + wire_string(env.cipher) + wire_string(env.kdf) + wire_string(env.kdf_options) +
           wire_u32(env.count) + wire_string(env.public_key) + wire_string(env.section) + env.tag;
}

std::string bcrypt_options(const std::string& salt, std::uint32_t rounds)
{
    return wire_string(salt) + wire_u32(rounds);
}

std::string join_private(const PrivateSection& p)
{
    std::string s = wire_u32(p.check1) + wire_u32(p.check2) + wire_string(p.type) +
                    wire_string(p.public_key) + wire_string(p.secret) + wire_string(p.comment);
    if (p.padding)
        return s + *p.padding;
    for (char i = 1; s.size() % p.block != 0; ++i)
        s.push_back(i);
    return s;
}

std::string unprotected_key_text(const std::string& seed, const std::string& public_key,
                                 const std::string& comment)
{
    KeyEnvelope env;
    env.public_key = wire_string("ssh-ed25519") + wire_string(public_key);
    PrivateSection p;
    p.public_key = public_key;
    p.secret = seed + public_key;
    p.comment = comment;
    env.section = join_private(p);
    return armour(join_envelope(env));
}

std::string keygen(const TempDir& dir, const std::string& name, const std::vector<std::string>& options)
{
    std::string path = dir.file(name);
    std::vector<std::string> args{"-q", "-f", path};
    args.insert(args.end(), options.begin(), options.end());
    run_keygen(args);
    return path;
}

std::string keygen_public_line(const std::string& path, const std::string& passphrase)
{
    return without_line_feed(run_keygen({"-y", "-P", passphrase, "-f", path}).out);
}

std::string keygen_fingerprint(const std::string& path)
{
    auto line = run_keygen({"-l", "-E", "sha256", "-f", path + ".pub"}).out;
    auto start = line.find(' ') + 1;
    return line.substr(start, line.find(' ', start) - start);
}

} // namespace tavro::test
