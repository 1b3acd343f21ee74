#pragma once
// Files as the program uses them: whole-file reads, folder creation and the
// one-step replace of a small file through a temporary file beside it.

#include "common/result.hpp"
#include "common/secret.hpp"

#include <string>
#include <string_view>

namespace tavro::platform {

// The whole file as bytes; the error is the system's text.
[[nodiscard]] Result<std::string> read_file(const std::string& path);

// For files that may hold a secret: reads at most max_bytes + 1 bytes into a
// wiping buffer, so the caller can tell "larger than max_bytes" without the
// read running on for ever (a FIFO, /dev/zero) and without stray copies.
[[nodiscard]] Result<SecretString> read_secret_file(const std::string& path, std::size_t max_bytes);
// The same for an open descriptor, read until its end or past max_bytes.
[[nodiscard]] Result<SecretString> read_secret_all(int fd, std::size_t max_bytes);

// Creates the folder and every missing folder above it; the error is the system's text.
[[nodiscard]] Status create_dirs(const std::string& path);

// Writes content to tmp_path (created or truncated, synced), renames it over
// path and syncs the folder. While it runs, an exclusive lock on the folder
// keeps a second writer from sharing the temporary file. The error is the
// system's text, or "failed to write whole buffer".
[[nodiscard]] Status replace_file(const std::string& path, const std::string& tmp_path,
                                  std::string_view content);

// The folder part of a path ("" for a bare file name).
std::string parent_dir(const std::string& path);

// base and name joined by one "/": slashes at the end of base are not doubled
// ("/h/" and "/" give "/h/name" and "/name"); an empty base gives name.
std::string join_path(std::string_view base, std::string_view name);

} // namespace tavro::platform
