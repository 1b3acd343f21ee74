// Files as the program opens them, against the real file system.
#include "platform/fs.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro::platform {
namespace {

// The system reads a path up to its first NUL. A path that holds one must
// fail as a whole, never reach the shorter path before the NUL.
TEST(Paths, APathWithANulNamesNoFileNotTheShorterOne)
{
    test::TempDir dir;
    const std::string key = dir.file("keyA");
    test::write_text_file(key, "geheim");
    const std::string cut = key + std::string("\0junk", 5);
    const std::string invalid = "Invalid argument (os error 22)";

    auto regular = read_regular_file(cut, 1024);
    ASSERT_FALSE(regular);
    EXPECT_EQ(regular.error().kind, FileError::Kind::unreadable);
    EXPECT_EQ(regular.error().text, invalid);

    auto secret = read_secret_file(cut, 1024);
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error(), invalid);

    auto made = create_dirs(dir.file("made") + std::string("\0x", 2));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), invalid);
    EXPECT_FALSE(test::file_exists(dir.file("made")));

    auto resolved = resolve_links(cut);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), invalid);

    auto lock = FolderLock::take(dir.path());
    ASSERT_TRUE(lock);
    auto replaced = replace_file(*lock, cut, dir.file("keyA.json.tmp"), "anders");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), invalid);
    EXPECT_EQ(test::read_text_file(key), "geheim");
}

} // namespace
} // namespace tavro::platform
