#include "platform/fs.hpp"

#include "platform/fdio.hpp"
#include "platform/os_error.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace tavro::platform {

namespace {

constexpr mode_t NEW_DIR_MODE = 0700;
constexpr mode_t NEW_FILE_MODE = 0600;
constexpr std::size_t READ_CHUNK = 65536;
// As the kernel's own limit on links followed in one path (SYMLOOP_MAX).
constexpr int MAX_LINK_HOPS = 40;

// The system reads a path only up to its first NUL, so a path that holds one
// would name another, shorter path: it names nothing.
bool holds_nul(std::string_view path)
{
    return path.find('\0') != std::string_view::npos;
}

Status make_one_dir(const std::string& path)
{
    if (::mkdir(path.c_str(), NEW_DIR_MODE) == 0)
        return {};
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        err = ENOTDIR; // a file stands where a folder must go
    }
    return fail(os_error_text(err));
}

Status sync_fd(int fd)
{
    if (::fsync(fd) != 0)
        return fail(last_os_error());
    return {};
}

Result<UniqueFd> open_dir(const std::string& dir)
{
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail(last_os_error());
    return fd;
}

// Creates or truncates tmp_path and writes it through to the disk; a file
// this call created is removed again when any step fails.
Status write_synced(const std::string& tmp_path, std::string_view content)
{
    UniqueFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
    if (!fd)
        return fail(last_os_error());
    Status written = write_all(fd.get(), content);
    if (written)
        written = sync_fd(fd.get());
    if (written && ::close(fd.release()) != 0)
        written = fail(last_os_error());
    if (!written)
        ::unlink(tmp_path.c_str());
    return written;
}

// Opens path for reading without blocking on a FIFO, and only when it is a
// regular file.
std::expected<UniqueFd, FileError> open_regular(const std::string& path)
{
    if (holds_nul(path))
        return std::unexpected(FileError{FileError::Kind::unreadable, os_error_text(EINVAL)});
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        const int err = errno;
        const bool missing = err == ENOENT || err == ENOTDIR;
        return std::unexpected(
            FileError{missing ? FileError::Kind::missing : FileError::Kind::unreadable, os_error_text(err)});
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(FileError{FileError::Kind::unreadable, last_os_error()});
    if (S_ISDIR(st.st_mode))
        return std::unexpected(FileError{FileError::Kind::unreadable, os_error_text(EISDIR)});
    if (!S_ISREG(st.st_mode))
        return std::unexpected(FileError{FileError::Kind::unreadable, std::string(NOT_A_REGULAR_FILE)});
    return fd;
}

} // namespace

Result<SecretString> read_secret_all(int fd, std::size_t max_bytes)
{
    SecretString data;
    char buf[READ_CHUNK];
    Status status;
    while (data.size() <= max_bytes) {
        std::size_t room = max_bytes - data.size();
        std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = fail(last_os_error());
        if (n <= 0)
            break;
        data.append(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    secure_wipe(buf, sizeof buf);
    if (!status)
        return std::unexpected(std::move(status.error()));
    return data;
}

Result<SecretString> read_secret_file(const std::string& path, std::size_t max_bytes)
{
    auto fd = open_regular(path);
    if (!fd)
        return fail(std::move(fd.error().text));
    return read_secret_all(fd->get(), max_bytes);
}

std::expected<std::string, FileError> read_regular_file(const std::string& path, std::size_t max_bytes)
{
    auto fd = open_regular(path);
    if (!fd)
        return std::unexpected(std::move(fd.error()));
    auto data = read_secret_all(fd->get(), max_bytes);
    if (!data)
        return std::unexpected(FileError{FileError::Kind::unreadable, std::move(data.error())});
    if (data->size() > max_bytes)
        return std::unexpected(FileError{FileError::Kind::too_large, ""});
    return std::string(data->view());
}

Result<std::string> resolve_links(const std::string& path)
{
    if (holds_nul(path))
        return fail(os_error_text(EINVAL));
    std::string current = path;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return current;
            return fail(last_os_error());
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        std::vector<char> target(PATH_MAX);
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            return fail(last_os_error());
        std::string_view link(target.data(), static_cast<std::size_t>(n));
        current = link.front() == '/' ? std::string(link) : join_path(parent_dir(current), link);
    }
    return fail(os_error_text(ELOOP));
}

Result<FolderLock> FolderLock::take(const std::string& dir)
{
    auto fd = open_dir(dir);
    if (!fd)
        return fail(std::move(fd.error()));
    while (::flock(fd->get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(last_os_error());
    }
    return FolderLock(std::move(*fd));
}

std::string parent_dir(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string join_path(std::string_view base, std::string_view name)
{
    if (base.empty())
        return std::string(name);
    std::size_t end = base.find_last_not_of('/');
    // Only slashes: the root, which already ends in its separator.
    std::string joined(end == std::string_view::npos ? std::string_view("/") : base.substr(0, end + 1));
    if (joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

Status create_dirs(const std::string& path)
{
    if (path.empty())
        return {};
    if (holds_nul(path))
        return fail(os_error_text(EINVAL));
    // Walk down from the top so that each missing level is made in turn.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/')
            continue;
        if (auto made = make_one_dir(prefix); !made)
            return made;
    }
    return {};
}

Status replace_file(const FolderLock& folder, const std::string& path, const std::string& tmp_path,
                    std::string_view content)
{
    if (holds_nul(path) || holds_nul(tmp_path))
        return fail(os_error_text(EINVAL));
    if (auto w = write_synced(tmp_path, content); !w)
        return w;
    if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
        auto error = last_os_error();
        ::unlink(tmp_path.c_str());
        return fail(std::move(error));
    }
    // The new file is in place once rename returns; syncing the folder only
    // hurries it to disk, so its failure does not turn the save into an error.
    (void)sync_fd(folder.fd());
    return {};
}

} // namespace tavro::platform
