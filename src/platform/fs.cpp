#include "platform/fs.hpp"

#include "platform/fdio.hpp"
#include "platform/os_error.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::platform {

namespace {

constexpr mode_t NEW_DIR_MODE = 0700;
constexpr mode_t NEW_FILE_MODE = 0600;
constexpr std::size_t READ_CHUNK = 65536;

Status make_one_dir(const std::string& path)
{
    if (::mkdir(path.c_str(), NEW_DIR_MODE) == 0)
        return {};
    int err = errno;
    struct stat st{};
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

Status write_synced(const std::string& tmp_path, std::string_view content)
{
    UniqueFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE));
    if (!fd)
        return fail(last_os_error());
    if (auto w = write_all(fd.get(), content); !w)
        return w;
    if (auto s = sync_fd(fd.get()); !s)
        return s;
    if (::close(fd.release()) != 0)
        return fail(last_os_error());
    return {};
}

} // namespace

Result<std::string> read_file(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(last_os_error());
    std::string data;
    char buf[READ_CHUNK];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error());
        }
        if (n == 0)
            return data;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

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
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(last_os_error());
    return read_secret_all(fd.get(), max_bytes);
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

Status replace_file(const std::string& path, const std::string& tmp_path, std::string_view content)
{
    auto dir = open_dir(parent_dir(path));
    if (!dir)
        return fail(dir.error());
    // The temporary file has one fixed name, so two writers would share it;
    // the lock on the folder takes turns without adding a lock file.
    if (::flock(dir->get(), LOCK_EX) != 0)
        return fail(last_os_error());
    if (auto w = write_synced(tmp_path, content); !w)
        return w;
    if (::rename(tmp_path.c_str(), path.c_str()) != 0)
        return fail(last_os_error());
    // The new file is in place once rename returns; syncing the folder only
    // hurries it to disk, so its failure does not turn the save into an error.
    (void)sync_fd(dir->get());
    return {};
}

} // namespace tavro::platform
