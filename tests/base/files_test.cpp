// Whole-file reads that never block nor run away, and the careful writes.
#include "base/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/bounded_call.h"
#include "support/temp_folder.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_text;
using testing::write_text;

// What reading the path gives: the text, or "error: {text}".
std::string outcome_of(const fs::path& path, std::uint64_t limit = kWholeFileLimitBytes) {
    Result<std::string> text = read_whole_file(path, limit);
    return text ? *text : "error: " + text.error();
}

TEST(ReadWholeFile, ReadsRegularFilesOnlyAndNeverWaits) {
    TempFolder dir;
    write_text(dir / "hello.txt", "hello");
    write_text(dir / "empty", "");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero-link");
    fs::create_symlink(dir / "hello.txt", dir / "hello-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    struct Case {
        fs::path path;
        std::string expected;
    };
    const Case cases[] = {
        {dir / "hello.txt", "hello"},
        {dir / "empty", ""},
        {dir / "hello-link", "hello"},  // a link to a regular file is read
        {dir / "missing", "error: No such file or directory"},
        {dir / "dangling", "error: No such file or directory"},
        {dir / "folder", "error: not a regular file"},
        {dir / "fifo", "error: not a regular file"},  // no writer: a blocking open waits forever
        {"/dev/zero", "error: not a regular file"},   // endless: a plain read loop never ends
        {dir / "zero-link", "error: not a regular file"},
    };
    for (const Case& c : cases) {
        // In a child with a time limit, so a read that blocks or never ends fails the
        // test instead of hanging it.
        const std::optional<std::string> got = testing::run_bounded([&] { return outcome_of(c.path); });
        ASSERT_TRUE(got.has_value()) << c.path << " did not finish";
        EXPECT_EQ(*got, c.expected) << c.path;
    }
    // The bytes version shares the rules.
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(dir / "fifo");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "not a regular file");
}

// Read into a buffer that held a longer file before, the buffer holds this file alone.
TEST(ReadWholeFile, IntoABufferReplacesWhatItHeld) {
    TempFolder dir;
    write_text(dir / "long.txt", "a longer text");
    write_text(dir / "short.txt", "short");
    std::string buffer;
    ASSERT_TRUE(read_whole_file_into(dir / "long.txt", buffer));
    ASSERT_TRUE(read_whole_file_into(dir / "short.txt", buffer));
    EXPECT_EQ(buffer, "short");
    const Status missing = read_whole_file_into(dir / "missing", buffer);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_EQ(read_whole_file_into(dir / "short.txt", buffer, 4).error(), "file too large (5 bytes)");
}

TEST(ReadWholeFile, RefusesAFileLargerThanTheLimitBeforeReadingIt) {
    TempFolder dir;
    write_text(dir / "five", "12345");
    EXPECT_EQ(outcome_of(dir / "five", 5), "12345");
    EXPECT_EQ(outcome_of(dir / "five", 4), "error: file too large (5 bytes)");

    // A sparse file one byte over the default limit costs no disk space; reading it
    // would take a gigabyte of memory.
    write_text(dir / "huge", "");
    fs::resize_file(dir / "huge", kWholeFileLimitBytes + 1);
    EXPECT_EQ(outcome_of(dir / "huge"), "error: file too large (1073741825 bytes)");
}

TEST(WriteNewFile, CreatesOnlyWhatIsNotThereAndNeverFollowsALink) {
    TempFolder dir;
    ASSERT_TRUE(write_new_file(dir / "new", "text"));
    EXPECT_EQ(read_text(dir / "new"), "text");

    Status again = write_new_file(dir / "new", "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "File exists");
    EXPECT_EQ(read_text(dir / "new"), "text");

    write_text(dir / "target", "precious");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(write_new_file(dir / "link", "board text"));
    EXPECT_EQ(read_text(dir / "target"), "precious");
    fs::create_symlink(dir / "absent", dir / "dangling");
    EXPECT_FALSE(write_new_file(dir / "dangling", "board text"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(WriteNewFile, AWriteThatFailsPartWayLeavesNothing) {
    TempFolder dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status failed = write_new_file(dir / "big", std::string(4096, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "big")));
}

TEST(RemoveStaleEntry, ClearsAnythingButAFolderWithContents) {
    TempFolder dir;
    write_text(dir / "file", "x");
    write_text(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "empty-folder");
    for (const char* name : {"file", "link", "fifo", "empty-folder", "never-there"}) {
        EXPECT_TRUE(remove_stale_entry(dir / name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    }
    EXPECT_EQ(read_text(dir / "target"), "kept");

    fs::create_directories(dir / "full-folder" / "inside");
    Status full = remove_stale_entry(dir / "full-folder");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "Directory not empty");
    EXPECT_TRUE(fs::is_directory(dir / "full-folder" / "inside"));
}

}  // namespace
}  // namespace plume
