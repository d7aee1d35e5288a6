// Whole-file reads that never block nor run away, and the careful writes.
#include "base/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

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
    // The limit defaults to the whole-file limit, so only the size-check cases pass a smaller one.
    Result<std::string> text = read_whole_file(path, limit);
    // Folding both outcomes into one string lets run_bounded carry a single value back from its
    // child, and lets each case compare text or error with one EXPECT_EQ.
    return text ? *text : "error: " + text.error();
}

TEST(ReadWholeFile, ReadsRegularFilesOnlyAndNeverWaits) {
    TempFolder dir;
    write_text(dir / "hello.txt", "hello");
    write_text(dir / "empty", "");
    fs::create_directories(dir / "folder");
    // Every kind of entry is built before the loop, so each case only reads.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero-link");
    fs::create_symlink(dir / "hello.txt", dir / "hello-link");
    // The dangling link points at a name that is never created, so following it fails with the
    // same text as a missing file.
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
        // A nullopt means the child outlived its time limit; the ASSERT ends the test there, so no
        // later case runs after a read that hung.
        ASSERT_TRUE(got.has_value()) << c.path << " did not finish";
        EXPECT_EQ(*got, c.expected) << c.path;
    }
    // The bytes version shares the rules.
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(dir / "fifo");
    // This fifo read runs in the test process itself, outside run_bounded, so it would hang the
    // whole run if read_file_bytes opened the pipe in blocking mode.
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "not a regular file");
}

// Read into a buffer that held a longer file before, the buffer holds this file alone.
TEST(ReadWholeFile, IntoABufferReplacesWhatItHeld) {
    TempFolder dir;
    write_text(dir / "long.txt", "a longer text");
    write_text(dir / "short.txt", "short");
    std::string buffer;
    // The longer file leaves 13 bytes in the buffer. A read that only overwrote the front would
    // turn it into "shortger text" rather than "short".
    ASSERT_TRUE(read_whole_file_into(dir / "long.txt", buffer));
    ASSERT_TRUE(read_whole_file_into(dir / "short.txt", buffer));
    EXPECT_EQ(buffer, "short");
    const Status missing = read_whole_file_into(dir / "missing", buffer);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    // The limit of 4 is below the 5 bytes of short.txt, so the size check refuses the file and the
    // message gives its real size.
    EXPECT_EQ(read_whole_file_into(dir / "short.txt", buffer, 4).error(), "file too large (5 bytes)");
}

TEST(ReadWholeFile, RefusesAFileLargerThanTheLimitBeforeReadingIt) {
    TempFolder dir;
    write_text(dir / "five", "12345");
    // The limit is inclusive: a 5-byte file passes a limit of 5 and fails a limit of 4.
    EXPECT_EQ(outcome_of(dir / "five", 5), "12345");
    EXPECT_EQ(outcome_of(dir / "five", 4), "error: file too large (5 bytes)");

    // A sparse file one byte over the default limit costs no disk space; reading it
    // would take a gigabyte of memory.
    write_text(dir / "huge", "");
    fs::resize_file(dir / "huge", kWholeFileLimitBytes + 1);
    // The count 1073741825 is the default limit plus one, so that limit is 1073741824 bytes.
    EXPECT_EQ(outcome_of(dir / "huge"), "error: file too large (1073741825 bytes)");
}

TEST(WriteNewFile, CreatesOnlyWhatIsNotThereAndNeverFollowsALink) {
    TempFolder dir;
    // write_new_file succeeds only when nothing is at the name; the second call shows it neither
    // replaces nor changes an existing file.
    ASSERT_TRUE(write_new_file(dir / "new", "text"));
    EXPECT_EQ(read_text(dir / "new"), "text");

    Status again = write_new_file(dir / "new", "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "File exists");
    EXPECT_EQ(read_text(dir / "new"), "text");

    write_text(dir / "target", "precious");
    fs::create_symlink(dir / "target", dir / "link");
    // A link to a regular file counts as something already there, so the file it points at keeps
    // its bytes.
    EXPECT_FALSE(write_new_file(dir / "link", "board text"));
    EXPECT_EQ(read_text(dir / "target"), "precious");
    fs::create_symlink(dir / "absent", dir / "dangling");
    // A dangling link is refused as well, and its target name stays absent, so the write did not
    // go through the link to create that target.
    EXPECT_FALSE(write_new_file(dir / "dangling", "board text"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(WriteNewFile, AWriteThatFailsPartWayLeavesNothing) {
    TempFolder dir;
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring the
    // signal makes the write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 16;
    // Only the soft limit drops, to 16 bytes, so the 4096-byte write stops part-way. The old
    // limits go back before any assertion can return early.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status failed = write_new_file(dir / "big", std::string(4096, 'x'));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large");
    // symlink_status sees even a dangling link, so no entry of any kind is left under the name
    // after the partial write.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "big")));
}

TEST(TemporaryFileName, EachWriteGetsANameOfItsOwnWhoseStemCanBeFound) {
    // Two names for the same target in one process must differ, so something besides the process
    // id changes from one call to the next.
    const std::string first = temporary_file_name("board.json");
    const std::string second = temporary_file_name("board.json");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("board.json." + std::to_string(::getpid()) + ".")) << first;
    EXPECT_EQ(temporary_file_stem(first), "board.json");
    // A target that starts with a dot still comes back whole, so the stem is found by cutting the
    // parts off the end.
    EXPECT_EQ(temporary_file_stem(temporary_file_name(".a.png")), ".a.png");

    struct Case {
        const char* name;
        std::optional<std::string_view> stem;
    };
    // The name must end in two non-empty decimal numbers and a lower-case tmp, each after its own
    // dot. Everything before them, dots included, is the stem, so "a.b.12.345.tmp" gives "a.b" and
    // "1.2.tmp", which has no dot before its numbers, gives none.
    const Case cases[] = {
        {"x.1.2.tmp", "x"},
        {".0123456789abcdef.140245123456789.0.tmp", ".0123456789abcdef"},
        {"a.b.12.345.tmp", "a.b"},
        {".1.2.tmp", ""},  // an empty stem: each user checks its own
        {"x.1.tmp", std::nullopt},
        {"x..2.tmp", std::nullopt},
        {"x.1..tmp", std::nullopt},
        {"x.1.2a.tmp", std::nullopt},
        {"x.-1.2.tmp", std::nullopt},
        {"x.1.2.TMP", std::nullopt},
        {"x.1.2.tmp.bak", std::nullopt},
        {"x.1.2", std::nullopt},
        {"1.2.tmp", std::nullopt},
        {".tmp", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(temporary_file_stem(c.name), c.stem) << c.name;
}

// A pending file appears under its target whole or not at all, and leaves nothing
// under its own name.
TEST(PendingFile, LeavesNothingBehindUnlessCommitted) {
    // Dropped ends the PendingFile through its destructor alone; each other end calls discard,
    // commit or finish first.
    enum class End { Dropped, Discarded, Committed, CommittedOverAFolder, Finished };
    struct Case {
        const char* what;
        End end;
        std::vector<std::string> left;  // the folder's names afterwards
        const char* target;             // what the target holds then
    };
    const Case cases[] = {
        {"dropped half-written", End::Dropped, {"target"}, "old"},
        {"discarded", End::Discarded, {"target"}, "old"},
        {"committed over the old target", End::Committed, {"target"}, "new bytes"},
        {"committed over a folder with contents", End::CommittedOverAFolder, {"target"}, "kept"},
        {"finished where it is", End::Finished, {"pending", "target"}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        // A non-empty folder at target makes the rename onto it fail.
        if (c.end == End::CommittedOverAFolder) {
            write_text(dir / "target" / "inside", "kept");
        } else {
            write_text(dir / "target", "old");
        }
        {
            Result<PendingFile> file = PendingFile::create(dir / "pending");
            ASSERT_TRUE(file) << file.error();
            ASSERT_TRUE(file->write("new "));
            ASSERT_TRUE(file->write("bytes"));
            EXPECT_EQ(read_text(dir / "pending"), "new bytes");  // each piece is in the file once written
            switch (c.end) {
                case End::Dropped: break;
                case End::Discarded:
                    file->discard();
                    EXPECT_FALSE(fs::exists(dir / "pending"));
                    break;
                case End::Committed: ASSERT_TRUE(file->commit(dir / "target")); break;
                case End::CommittedOverAFolder: {
                    // The failed commit reports the rename's error. The listing below shows the
                    // pending name is removed even so.
                    const Status committed = file->commit(dir / "target");
                    ASSERT_FALSE(committed);
                    EXPECT_EQ(committed.error(), "Is a directory");
                    break;
                }
                case End::Finished: ASSERT_TRUE(file->finish()); break;
            }
            // Only the dropped file still holds a descriptor at this point; discard, a commit that
            // works, a commit that fails and finish each let it go.
            EXPECT_EQ(file->descriptor() >= 0, c.end == End::Dropped);
        }
        // directory_iterator gives no set order, so the names are sorted before they are compared.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        const bool folder = c.end == End::CommittedOverAFolder;
        EXPECT_EQ(read_text(folder ? dir / "target" / "inside" : dir / "target"), c.target);
        // Every end but Finished expects an empty read here, since none of them leaves a file at
        // pending.
        EXPECT_EQ(read_text(dir / "pending"), c.end == End::Finished ? "new bytes" : "");
    }
}

TEST(RemoveStaleEntry, ClearsAnythingButAFolderWithContents) {
    TempFolder dir;
    write_text(dir / "file", "x");
    write_text(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "empty-folder");
    for (const char* name : {"file", "link", "fifo", "empty-folder", "never-there"}) {
        // A name that was never there also counts as cleared. For the link, only the link goes, as
        // the later read of target shows.
        EXPECT_TRUE(remove_stale_entry(dir / name)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    }
    EXPECT_EQ(read_text(dir / "target"), "kept");

    fs::create_directories(dir / "full-folder" / "inside");
    Status full = remove_stale_entry(dir / "full-folder");
    ASSERT_FALSE(full);
    // A folder with contents is refused with the system's message for a non-empty folder, and what
    // it holds stays.
    EXPECT_EQ(full.error(), "Directory not empty");
    EXPECT_TRUE(fs::is_directory(dir / "full-folder" / "inside"));
}

}  // namespace
}  // namespace plume
