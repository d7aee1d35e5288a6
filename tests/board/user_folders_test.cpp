#include "board/user_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "board/recent_json.h"
#include "support/temp_folder.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::read_text;
using testing::write_text;

// Points the per-user folders at a temporary home for the test's duration.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        set("HOME", home_.path().string());
        set("XDG_DATA_HOME", (home_ / "data").string());
        set("XDG_CONFIG_HOME", (home_ / "config").string());
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
        }
    }
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
    static void unset(const char* name) { ::unsetenv(name); }

    fs::path make_board(const std::string& name) {
        fs::path p = home_ / "boards" / name;
        fs::create_directories(p);
        return fs::canonical(p);
    }

    TempFolder home_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(UserFolders, FoldersFollowXdgThenHomeThenRelativeFallback) {
    EXPECT_EQ(default_board_dir(), home_ / "data" / "plumedeck" / "default");
    EXPECT_EQ(boards_root_dir(), home_ / "data" / "plumedeck");
    EXPECT_EQ(recent_file_path(), home_ / "config" / "plumedeck" / "recent.json");

    // Unset or relative XDG variables fall back to the folders under HOME.
    unset("XDG_DATA_HOME");
    set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(default_board_dir(), home_ / ".local/share" / "plumedeck" / "default");
    EXPECT_EQ(recent_file_path(), home_ / ".config" / "plumedeck" / "recent.json");

    // Neither: the relative default board, the working folder as root, no recent list.
    unset("HOME");
    unset("XDG_CONFIG_HOME");
    EXPECT_EQ(default_board_dir(), fs::path("plumedeck-board"));
    EXPECT_EQ(boards_root_dir(), fs::path());
    EXPECT_EQ(recent_file_path(), std::nullopt);
    EXPECT_TRUE(load_recent_boards().empty());
    add_recent_board(make_board("x"));  // does nothing, and does not crash
    EXPECT_TRUE(load_recent_boards().empty());
}

TEST(BoardNameSlug, KeepsLettersDigitsSpacesDashesUnderscores) {
    struct Case { std::string name; std::optional<std::string> slug; };
    const Case cases[] = {
        {"  Character refs! 2.0  ", "Character refs 20"},
        {"...", std::nullopt},
        {"!!!", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xe5\x8f\x82\xe8\x80\x83 refs", "\xe5\x8f\x82\xe8\x80\x83 refs"},  // Japanese with a Latin word
        {"Tab\tJoined", "TabJoined"},
        {"a/b\\c:d", "abcd"},
        {"Caf\xc3\xa9 x\xc2\xb2", "Caf\xc3\xa9 x\xc2\xb2"},           // accent and superscript two stay
        {"rock \xf0\x9f\x8e\xb8 roll", "rock  roll"},                  // emoji dropped, inner spaces kept
        {"\xe2\x80\x83 em spaces \xe2\x80\x83", "em spaces"},          // Unicode white space trimmed
        {"- dash_and_under -", "- dash_and_under -"},
        {"x. ", "x"},                                                  // trimmed again after dropping
        {"\xe2\x85\xa0 \xe2\x85\xa1", "\xe2\x85\xa0 \xe2\x85\xa1"},   // letter numbers (Nl) stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(board_name_slug(c.name), c.slug) << ::testing::PrintToString(c.name);
    }
}

TEST(FolderDisplayName, LastComponentOrWholePath) {
    struct Case { std::string path; std::string shown; };
    const Case cases[] = {
        {"/home/ann/boards/Faces", "Faces"},
        {"/home/ann/boards/Faces/", "Faces"},
        {"/home/ann//boards/./Hands", "Hands"},
        {"/", "/"},
        {"/home/..", "/home/.."},
        {"relative", "relative"},
        {"/x/bad\xff", "bad\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_display_name(c.path), c.shown) << c.path;
}

TEST_F(UserFolders, RecentListMovesToFrontAndKeepsTwelve) {
    const fs::path a = make_board("a");
    const fs::path b = make_board("b");
    add_recent_board(a);
    add_recent_board(b);
    add_recent_board(a);  // the same board again: one entry, at the front
    EXPECT_EQ(load_recent_boards(), (std::vector<fs::path>{a, b}));

    // Another spelling of the same folder is the same entry.
    add_recent_board(home_ / "boards" / "." / "b");
    EXPECT_EQ(load_recent_boards(), (std::vector<fs::path>{b, a}));

    std::vector<fs::path> expected;
    for (int i = 0; i < 13; ++i) {
        fs::path p = make_board("n" + std::to_string(i));
        add_recent_board(p);
        expected.insert(expected.begin(), p);
    }
    expected.resize(12);  // the 13th new board pushed out the oldest
    EXPECT_EQ(load_recent_boards(), expected);

    // Entries whose folders were deleted disappear.
    fs::remove_all(expected[3]);
    std::vector<fs::path> after = load_recent_boards();
    EXPECT_EQ(after.size(), 11u);
    EXPECT_EQ(std::count(after.begin(), after.end(), expected[3]), 0);
}

TEST_F(UserFolders, OpeningTheNewestBoardAgainLeavesTheFileAsItIs) {
    const fs::path a = make_board("a");
    const fs::path b = make_board("b");
    add_recent_board(b);
    add_recent_board(a);
    const fs::path file = *recent_file_path();
    // The list is replaced through a new file, so an untouched one keeps its inode.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    add_recent_board(a);
    EXPECT_EQ(inode(), before);
    // A list that would change is written: the other board to the front, or an entry
    // whose folder has gone left out.
    add_recent_board(b);
    EXPECT_NE(inode(), before);
    EXPECT_EQ(load_recent_boards(), (std::vector<fs::path>{b, a}));
    fs::remove_all(a);
    const ino_t listed = inode();
    add_recent_board(b);
    EXPECT_NE(inode(), listed);
    EXPECT_EQ(read_text(file), "{\n  \"boards\": [\n    \"" + b.string() + "\"\n  ]\n}");
}

TEST_F(UserFolders, UnreadableRecentFileCountsAsEmptyAndIsReplaced) {
    const fs::path file = *recent_file_path();
    fs::create_directories(file.parent_path());
    for (const char* text : {"{}", "not json", "{\"boards\": 5}"}) {
        write_text(file, text);
        EXPECT_TRUE(load_recent_boards().empty()) << text;
    }
    write_text(file, "{}");
    const fs::path a = make_board("a");
    add_recent_board(a);
    Result<Recent> recent = deserialize_recent(read_text(file));
    ASSERT_TRUE(recent) << recent.error();
    EXPECT_EQ(recent->boards, std::vector<fs::path>{a});
}

TEST_F(UserFolders, RecentFileIsPrettyJsonOfCanonicalPaths) {
    const fs::path a = make_board("a");
    add_recent_board(home_ / "boards" / "a" / ".." / "a");
    EXPECT_EQ(read_text(*recent_file_path()), "{\n  \"boards\": [\n    \"" + a.string() + "\"\n  ]\n}");
}

}  // namespace
}  // namespace plume
