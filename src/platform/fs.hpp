#pragma once
// Files as the program uses them: bounded whole-file reads, folder creation and
// the one-step replace of a small file through a temporary file beside it.

#include "common/result.hpp"
#include "common/secret.hpp"
#include "platform/fdio.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace tavro::platform {

// The text for a path that names something other than a regular file or a
// folder (a FIFO, a device, a socket).
inline constexpr std::string_view NOT_A_REGULAR_FILE = "geen gewoon bestand";

// Why a file could not be read. `missing` when nothing exists at the path;
// `too_large` when it holds more than the caller's limit.
struct FileError {
    enum class Kind { missing, unreadable, too_large } kind;
    std::string text; // the system's text, or NOT_A_REGULAR_FILE
};

// The whole of a regular file, at most max_bytes. Opened without waiting (a
// FIFO would otherwise block until a writer came) and refused unless it is a
// regular file, so that neither a FIFO nor /dev/zero can stall or flood the
// read.
[[nodiscard]] std::expected<std::string, FileError> read_regular_file(const std::string& path,
                                                                      std::size_t max_bytes);

// The same for files that may hold a secret: read into a wiping buffer.
// A file above max_bytes yields max_bytes + 1 bytes, so the caller can name
// the limit itself; the error is the system's text or NOT_A_REGULAR_FILE.
[[nodiscard]] Result<SecretString> read_secret_file(const std::string& path, std::size_t max_bytes);
// An open descriptor read until its end or past max_bytes (max_bytes + 1 then).
[[nodiscard]] Result<SecretString> read_secret_all(int fd, std::size_t max_bytes);

// Creates the folder and every missing folder above it; the error is the system's text.
[[nodiscard]] Status create_dirs(const std::string& path);

// The path that a chain of symbolic links at path ends in (relative targets
// taken from the link's folder); path itself when it is no link or does not
// exist. The error is the system's text (a loop, for instance).
[[nodiscard]] Result<std::string> resolve_links(const std::string& path);

// An exclusive lock on a folder, held while the object lives. Writers of a
// file in the folder take it from their read to their rename, so that one
// writer's read-modify-write cannot lose another's; it also keeps two
// writers from sharing one temporary file name.
class FolderLock {
public:
    // Waits for the lock; the error is the system's text.
    [[nodiscard]] static Result<FolderLock> take(const std::string& dir);
    int fd() const { return fd_.get(); }

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Writes content to tmp_path (created or truncated, synced), renames it over
// path and syncs the folder, whose lock the caller holds. On any failure the
// temporary file is removed and path is left as it was. The error is the
// system's text, or "failed to write whole buffer".
[[nodiscard]] Status replace_file(const FolderLock& folder, const std::string& path,
                                  const std::string& tmp_path, std::string_view content);

// The folder part of a path ("" for a bare file name).
std::string parent_dir(const std::string& path);

// base and name joined by one "/": slashes at the end of base are not doubled
// ("/h/" and "/" give "/h/name" and "/name"); an empty base gives name.
std::string join_path(std::string_view base, std::string_view name);

} // namespace tavro::platform
