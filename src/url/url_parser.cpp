// The basic URL parser of the WHATWG URL standard, without state override:
// one member function per state of the state machine, named after it.

#include "url/url.hpp"
#include "url/url_internal.hpp"

#include <cstddef>

namespace tavro::url {

namespace {

using namespace detail;

// Parser states; each value is handled by the member function with the same name plus "_state",
// and every run starts in scheme_start.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_c0_control_or_space(char32_t c)
{
    return c <= 0x20;
}
bool is_tab_or_newline(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D;
}

// Leading and trailing C0 controls and spaces go, then every tab and newline.
std::u32string preprocess(std::string_view input)
{
    std::u32string cps = utf8_to_code_points(input);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && is_c0_control_or_space(cps[begin]))
        ++begin;
    while (end > begin && is_c0_control_or_space(cps[end - 1]))
        --end;
    // Example: "  a\tb\n " is trimmed to "a\tb" and then becomes "ab". The result is what pointer_
    // indexes.
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (!is_tab_or_newline(cps[i]))
            out.push_back(cps[i]);
    return out;
}

bool is_windows_drive_letter(std::u32string_view s)
{
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Only s is case-folded, so lower must already be lowercase, as "%2e" is; "%2E" in s then matches.
bool equals_ascii_ci(std::u32string_view s, std::string_view lower)
{
    if (s.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (ascii_lower(s[i]) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

bool is_single_dot_segment(std::u32string_view s)
{
    return s == U"." || equals_ascii_ci(s, "%2e");
}

// Dot segments are tested on the path buffer after percent-encoding. The path set leaves "%"
// alone, so a written "%2E" is still there to compare, hence the percent forms.
bool is_double_dot_segment(std::u32string_view s)
{
    return s == U".." || equals_ascii_ci(s, ".%2e") || equals_ascii_ci(s, "%2e.") ||
           equals_ascii_ci(s, "%2e%2e");
}

Status failure(std::string_view text)
{
    return fail(std::string(text));
}

// One parse per object. The constructor preprocesses the input, run() drives the state machine one
// code point at a time, and each state function reads c_, may move pointer_ and state_, and writes
// into url_.
class Parser {
public:
    Parser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

    Result<Url> run()
    {
        // A state that wants the current code point handled again by the next state decrements
        // pointer_ before this increment; setting it to -1 restarts at index 0.
        for (;; ++pointer_) {
            c_ = pointer_ < size() ? input_[static_cast<std::size_t>(pointer_)] : end_of_input;
            if (Status step = run_state(); !step)
                return fail(step.error());
            // Parsing ends only after a state has seen end_of_input and left the pointer at or
            // past the end. A state that decrements at EOF sees EOF again in its new state: empty
            // input passes scheme_start, then no_scheme, both with EOF.
            if (pointer_ >= size())
                return std::move(url_);
        }
    }

private:
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
    bool special() const { return url_.is_special(); }
    bool is_eof() const { return c_ == end_of_input; }
    // c is "/", or "\" in a special URL.
    bool is_slash() const { return c_ == '/' || (special() && c_ == '\\'); }
    // c ends an authority, host or port: EOF, "/", "?", "#" (and "\" if special).
    bool ends_authority() const { return is_eof() || is_slash() || c_ == '?' || c_ == '#'; }

    // Looks one code point past the pointer without moving it. It is false when that position
    // would be beyond the end.
    bool remaining_starts_with(char32_t next) const
    {
        return pointer_ + 1 < size() && input_[static_cast<std::size_t>(pointer_ + 1)] == next;
    }

    // Whether the input from the pointer on starts with a Windows drive letter.
    bool starts_with_windows_drive_letter() const
    {
        std::u32string_view rest = std::u32string_view(input_).substr(static_cast<std::size_t>(pointer_));
        if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2)))
            return false;
        // The two letters must end the input or be followed by "/", "\", "?" or "#": "C:/x"
        // qualifies, "C:x" does not.
        return rest.size() == 2 || rest[2] == '/' || rest[2] == '\\' || rest[2] == '?' || rest[2] == '#';
    }

    void shorten_path()
    {
        if (url_.scheme == "file" && url_.path.size() == 1 &&
            is_normalized_windows_drive_letter(url_.path[0]))
            return;
        if (!url_.path.empty())
            url_.path.pop_back();
    }

    void copy_authority_from_base()
    {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // The query becomes an empty string before the state changes, so "?" with nothing after still
    // gives a present, empty query; query_state appends through this optional, and start_fragment
    // does the same for the fragment.
    void start_query()
    {
        url_.query = std::string();
        state_ = State::query;
    }

    void start_fragment()
    {
        url_.fragment = std::string();
        state_ = State::fragment;
    }

    Status run_state()
    {
        switch (state_) {
        case State::scheme_start:
            return scheme_start_state();
        case State::scheme:
            return scheme_state();
        case State::no_scheme:
            return no_scheme_state();
        case State::special_relative_or_authority:
            return special_relative_or_authority_state();
        case State::path_or_authority:
            return path_or_authority_state();
        case State::relative:
            return relative_state();
        case State::relative_slash:
            return relative_slash_state();
        case State::special_authority_slashes:
            return special_authority_slashes_state();
        case State::special_authority_ignore_slashes:
            return special_authority_ignore_slashes_state();
        case State::authority:
            return authority_state();
        case State::host:
            return host_state();
        case State::port:
            return port_state();
        case State::file:
            return file_state();
        case State::file_slash:
            return file_slash_state();
        case State::file_host:
            return file_host_state();
        case State::path_start:
            return path_start_state();
        case State::path:
            return path_state();
        case State::opaque_path:
            return opaque_path_state();
        case State::query:
            return query_state();
        case State::fragment:
            return fragment_state();
        }
        return {};
    }

    Status scheme_start_state()
    {
        if (is_ascii_alpha(c_)) {
            buffer_.push_back(ascii_lower(c_));
            state_ = State::scheme;
        } else {
            state_ = State::no_scheme;
            --pointer_;
        }
        return {};
    }

    Status scheme_state()
    {
        if (is_ascii_alphanumeric(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
            buffer_.push_back(ascii_lower(c_));
            return {};
        }
        if (c_ != ':') {
            // Not a scheme after all: start over without one.
            buffer_.clear();
            state_ = State::no_scheme;
            // -1 so that the loop's increment resumes at index 0: input without a colon, such as
            // "abc", is parsed again whole as a relative reference.
            pointer_ = -1;
            return {};
        }
        url_.scheme = code_points_to_utf8(buffer_);
        buffer_.clear();
        // After the colon, file goes to the file states. A special scheme equal to the base's may
        // resolve against it, and other special schemes expect "//". A non-special scheme followed
        // by "/" skips that slash; the rest get an opaque path with one empty segment for
        // opaque_path_state to fill.
        if (url_.scheme == "file") {
            state_ = State::file;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
        } else if (special()) {
            state_ = State::special_authority_slashes;
        } else if (remaining_starts_with('/')) {
            state_ = State::path_or_authority;
            ++pointer_;
        } else {
            url_.opaque_path = true;
            url_.path.assign(1, std::string());
            state_ = State::opaque_path;
        }
        return {};
    }

    Status no_scheme_state()
    {
        // Without a base nothing resolves. A base with an opaque path accepts only input starting
        // with "#": its scheme, path and query are copied and the "#" is consumed.
        if (!base_)
            return failure(msg::no_base);
        if (base_->opaque_path && c_ != '#')
            return failure(msg::opaque_base);
        if (base_->opaque_path) {
            url_.scheme = base_->scheme;
            url_.opaque_path = true;
            url_.path = base_->path;
            url_.query = base_->query;
            start_fragment();
        } else {
            state_ = base_->scheme == "file" ? State::file : State::relative;
            --pointer_;
        }
        return {};
    }

    Status special_relative_or_authority_state()
    {
        // Only "//" leads to the authority; skipping the second slash here, plus the loop
        // increment, lands after it.
        if (c_ == '/' && remaining_starts_with('/')) {
            state_ = State::special_authority_ignore_slashes;
            ++pointer_;
        } else {
            state_ = State::relative;
            --pointer_;
        }
        return {};
    }

    Status path_or_authority_state()
    {
        if (c_ == '/') {
            state_ = State::authority;
        } else {
            state_ = State::path;
            --pointer_;
        }
        return {};
    }

    Status relative_state()
    {
        url_.scheme = base_->scheme;
        if (is_slash()) {
            state_ = State::relative_slash;
            return {};
        }
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c_ == '?') {
            start_query();
        } else if (c_ == '#') {
            start_fragment();
        } else if (!is_eof()) {
            url_.query.reset();
            shorten_path();
            state_ = State::path;
            --pointer_;
        }
        return {};
    }

    Status relative_slash_state()
    {
        if (is_slash()) {
            state_ = special() ? State::special_authority_ignore_slashes : State::authority;
        } else {
            copy_authority_from_base();
            state_ = State::path;
            --pointer_;
        }
        return {};
    }

    Status special_authority_slashes_state()
    {
        state_ = State::special_authority_ignore_slashes;
        if (c_ == '/' && remaining_starts_with('/'))
            ++pointer_;
        else
            --pointer_;
        return {};
    }

    Status special_authority_ignore_slashes_state()
    {
        if (c_ != '/' && c_ != '\\') {
            state_ = State::authority;
            --pointer_;
        }
        return {};
    }

    // Credentials go to username and password, percent-encoded; the rest of
    // the authority is read again by the host state.
    Status authority_state()
    {
        if (c_ == '@') {
            // A later "@" shows the earlier one belonged to the credentials. "%40" goes in front,
            // so "a@b@h" gives username "a%40b"; the userinfo set leaves "%" as it is.
            if (at_sign_seen_)
                buffer_.insert(0, U"%40");
            at_sign_seen_ = true;
            for (char32_t cp : buffer_) {
                // Only the first ":" over all credential parts starts the password. The flag
                // outlives each "@", so later colons and text are encoded into the password.
                if (cp == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode_append(password_token_seen_ ? url_.password : url_.username, cp,
                                      EncodeSet::userinfo);
            }
            buffer_.clear();
        } else if (ends_authority()) {
            if (at_sign_seen_ && buffer_.empty())
                return failure(msg::empty_host);
            // Rewinds to just before the authority text so the host state reads it again. For
            // "u@host/x", at "/" the buffer is "host": going back 5 puts the pointer on "@", and
            // the next step sees "h".
            pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::host;
        } else {
            buffer_.push_back(c_);
        }
        return {};
    }

    Status set_host_from_buffer()
    {
        // Non-special URLs get an opaque host; parse_host decides the serialised form, and its
        // error is passed on.
        Result<std::string> host = parse_host(code_points_to_utf8(buffer_), !special());
        if (!host)
            return fail(host.error());
        url_.host = std::move(*host);
        buffer_.clear();
        return {};
    }

    Status host_state()
    {
        // Colons inside "[...]" belong to an IPv6 address and start no port. An empty host before
        // ":" fails for every scheme.
        if (c_ == ':' && !inside_brackets_) {
            if (buffer_.empty())
                return failure(msg::empty_host);
            state_ = State::port;
            return set_host_from_buffer();
        }
        if (ends_authority()) {
            --pointer_;
            if (special() && buffer_.empty())
                return failure(msg::empty_host);
            state_ = State::path_start;
            return set_host_from_buffer();
        }
        if (c_ == '[')
            inside_brackets_ = true;
        if (c_ == ']')
            inside_brackets_ = false;
        buffer_.push_back(c_);
        return {};
    }

    Status port_state()
    {
        constexpr std::uint32_t max_port = 65535;
        if (is_ascii_digit(c_)) {
            buffer_.push_back(c_);
            return {};
        }
        if (!ends_authority())
            return failure(msg::invalid_port);
        if (!buffer_.empty()) {
            // Checked after each digit, so the value never exceeds 65535 * 10 + 9 and cannot wrap.
            // "65536" fails at its last digit, while leading zeros pass.
            std::uint32_t port = 0;
            for (char32_t d : buffer_) {
                port = port * 10 + (d - '0');
                if (port > max_port)
                    return failure(msg::invalid_port);
            }
            // A port equal to default_port of the scheme is not stored. "h:/" with no digits
            // leaves the port untouched.
            if (default_port(url_.scheme) == port)
                url_.port.reset();
            else
                url_.port = static_cast<std::uint16_t>(port);
            buffer_.clear();
        }
        state_ = State::path_start;
        --pointer_;
        return {};
    }

    Status file_state()
    {
        url_.scheme = "file";
        url_.host = std::string();
        if (c_ == '/' || c_ == '\\') {
            state_ = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c_ == '?') {
                start_query();
            } else if (c_ == '#') {
                start_fragment();
            } else if (!is_eof()) {
                // Any other code point resolves against the base path: a drive letter such as
                // "D:/x" clears the whole path, anything else drops the last segment.
                url_.query.reset();
                if (!starts_with_windows_drive_letter())
                    shorten_path();
                else
                    url_.path.clear();
                state_ = State::path;
                --pointer_;
            }
        } else {
            state_ = State::path;
            --pointer_;
        }
        return {};
    }

    Status file_slash_state()
    {
        if (c_ == '/' || c_ == '\\') {
            state_ = State::file_host;
            return {};
        }
        if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter() && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0]))
                url_.path.push_back(base_->path[0]);
        }
        state_ = State::path;
        --pointer_;
        return {};
    }

    Status file_host_state()
    {
        if (!(is_eof() || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#')) {
            buffer_.push_back(c_);
            return {};
        }
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter stays in the buffer for the path.
            state_ = State::path;
            return {};
        }
        state_ = State::path_start;
        if (buffer_.empty()) {
            url_.host = std::string();
            return {};
        }
        Status host = set_host_from_buffer();
        if (host && url_.host == "localhost")
            url_.host = std::string();
        return host;
    }

    Status path_start_state()
    {
        // Special URLs enter path directly and swallow one leading slash or backslash. Non-special
        // ones may go straight to query or fragment, and at EOF keep an empty path.
        if (special()) {
            state_ = State::path;
            if (c_ != '/' && c_ != '\\')
                --pointer_;
        } else if (c_ == '?') {
            start_query();
        } else if (c_ == '#') {
            start_fragment();
        } else if (!is_eof()) {
            state_ = State::path;
            if (c_ != '/')
                --pointer_;
        }
        return {};
    }

    Status path_state()
    {
        // Each code point is encoded at once and its ASCII result kept in buffer_ as code points;
        // the segment is stored whole when a delimiter arrives.
        if (!(is_eof() || is_slash() || c_ == '?' || c_ == '#')) {
            std::string encoded;
            percent_encode_append(encoded, c_, EncodeSet::path);
            buffer_.append(encoded.begin(), encoded.end());
            return {};
        }
        // A dot segment adds an empty segment only when it ends the path: "/a/.." yields "/" while
        // "/a/../b" yields "/b".
        if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!is_slash())
                url_.path.emplace_back();
        } else if (is_single_dot_segment(buffer_)) {
            if (!is_slash())
                url_.path.emplace_back();
        } else {
            // Only the first segment of a file path can be a drive letter; "C|" is rewritten to
            // "C:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
                buffer_[1] = ':';
            url_.path.push_back(code_points_to_utf8(buffer_));
        }
        buffer_.clear();
        if (c_ == '?')
            start_query();
        else if (c_ == '#')
            start_fragment();
        return {};
    }

    Status opaque_path_state()
    {
        if (c_ == '?')
            start_query();
        else if (c_ == '#')
            start_fragment();
        else if (!is_eof())
            percent_encode_append(url_.path[0], c_, EncodeSet::c0_control);
        return {};
    }

    Status query_state()
    {
        if (c_ == '#')
            start_fragment();
        else if (!is_eof())
            percent_encode_append(*url_.query, c_, special() ? EncodeSet::special_query : EncodeSet::query);
        return {};
    }

    Status fragment_state()
    {
        if (!is_eof())
            percent_encode_append(*url_.fragment, c_, EncodeSet::fragment);
        return {};
    }

    std::u32string input_;
    // Not owned and may be null; every input without a scheme then fails in no_scheme.
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    // Signed because states step it back to -1 before the loop's increment.
    std::ptrdiff_t pointer_ = 0;
    char32_t c_ = end_of_input;
    // Shared scratch for the scheme, credentials, host, port and current path segment. It is
    // cleared when each use ends, except that file_host leaves a drive letter in it for the path
    // state.
    std::u32string buffer_;
    // at_sign_seen_ and password_token_seen_ persist through the whole authority; inside_brackets_
    // toggles on "[" and "]" in the host.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

} // namespace

// Each call builds a fresh Parser, so no state carries over; base may be null.
Result<Url> parse_url(std::string_view input, const Url* base)
{
    return Parser(input, base).run();
}

} // namespace tavro::url
