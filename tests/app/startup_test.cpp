// Start-up: the board folder chosen, the window asked for and the record built.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/app_update.h"
#include "app/edit/note_edit.h"
#include "app/core/startup.h"
#include "base/process_memory.h"
#include "board/user_folders.h"
#include "headless.h"
#include "support/unwritable_folder.h"

namespace plume {
namespace {

using testing::TempDir;

// Each test gets a fresh temporary folder as its private home; the first test shows
// default_board_dir() resolving under it, and the recent-board list starts empty in the tests that
// check it.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to run before any test code reads the default folder or the recent list,
        // because both are expected to resolve inside dir_.
        testing::use_private_home(dir_.path());
    }
    TempDir dir_;
};

// With no board argument, the chooser tries the recent list newest first and skips entries that no
// longer exist; otherwise it falls back to the default folder.
TEST_F(Startup, TheArgumentWinsThenTheNewestRecentBoardThenTheDefault) {
    // Only the program name is given, so there is no board argument.
    const std::vector<std::string> none = {"plumedeck"};
    EXPECT_EQ(choose_board_folder(none), default_board_dir());
    EXPECT_EQ(default_board_dir(), dir_ / "data/plumedeck/default");

    std::filesystem::create_directories(dir_ / "older");
    std::filesystem::create_directories(dir_ / "newer");
    add_recent_board(dir_ / "older");
    add_recent_board(dir_ / "newer");
    // Removing "newer" after it was recorded makes the chooser pass over it. The expected "older"
    // path is canonical because the recent list holds canonical paths.
    std::filesystem::remove(dir_ / "newer");  // the newest entry no longer exists
    EXPECT_EQ(choose_board_folder(none), std::filesystem::canonical(dir_ / "older"));

    // The first argument after the program name is returned exactly as typed, without being
    // resolved or made canonical, even though "rel" does not exist. Any further arguments are
    // ignored.
    const std::vector<std::string> given = {"plumedeck", "rel/../boards/x", "ignored"};
    EXPECT_EQ(choose_board_folder(given).string(), "rel/../boards/x");
}

TEST_F(Startup, TheWindowIsTitledByTheFolderAsGivenAndCarriesTheIcon) {
    const WindowOptions options = window_options("boards/trees");
    EXPECT_EQ(options.title, "Plume Deck \xE2\x80\x94 boards/trees");
    EXPECT_EQ(options.width, 1280);
    EXPECT_EQ(options.height, 800);
    EXPECT_TRUE(options.transparent);
    EXPECT_TRUE(options.accept_file_drops);
    EXPECT_EQ(options.app_name, "plumedeck");
    // This is an ASSERT because the icon is a callable produced on demand, and calling an empty
    // one below would throw.
    ASSERT_TRUE(options.icon);
    const RgbaImage icon = options.icon();
    EXPECT_EQ(icon.width, 512u);
    EXPECT_EQ(icon.height, 512u);
    // The clear colour is fully transparent, matching the transparent window requested above.
    EXPECT_EQ(BoardAppHost(BoardApp{}).clear_color(), (ClearColor{0, 0, 0, 0}));
}

TEST_F(Startup, AFolderThatCannotBeCreatedEndsTheProgramBeforeAnyWindow) {
    // A regular file stands where a parent folder should be, so creating "board" beneath it fails
    // with "Not a directory".
    testing::write_file(dir_ / "file.txt", {'x'});
    const std::string bad = (dir_ / "file.txt" / "board").string();
    ::testing::internal::CaptureStderr();
    // run_plumedeck returns the exit code rather than exiting, so the test can check both the code
    // and the stderr text.
    const int code = run_plumedeck(std::vector<std::string>{"plumedeck", bad});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "plumedeck: cannot open board at " + bad + ": Not a directory\n");
    // A board that failed to open is never added to the recent list.
    EXPECT_TRUE(load_recent_boards().empty());
}

TEST_F(Startup, ARecentBoardThatCannotBeOpenedGivesWayToTheDefaultBoardAndSaysWhy) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> spoil;  // makes the board unopenable
        std::string reason;
    };
    std::vector<Case> cases = {
        {"images is a file", [](const std::filesystem::path& board) { testing::write_file(board / "images", {'x'}); },
         "Not a directory"},
        {"images is a link to a file", [this](const std::filesystem::path& board) {
             testing::write_file(dir_ / "a file", {'x'});
             std::filesystem::create_symlink(dir_ / "a file", board / "images");
         }, "Not a directory"},
    };
    // A read-only folder where images cannot be made, where this machine can make one.
    std::filesystem::create_directories(dir_ / "read-only");
    // ok() reports whether this machine could actually make the folder unwritable; the read-only
    // case is added only when it could.
    std::optional<testing::UnwritableFolder> frozen(std::in_place, dir_ / "read-only");
    if (frozen->ok()) cases.push_back({"read-only", [](const std::filesystem::path&) {}, frozen->reason()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path board = dir_ / c.name;
        std::filesystem::create_directories(board);
        c.spoil(board);
        add_recent_board(board);
        // The status message quotes the canonical path, which is the form the recent list stores.
        const std::filesystem::path recent = std::filesystem::canonical(board);
        // With no argument, startup tries the spoiled recent board first and then falls back to
        // the default board, which still succeeds.
        Result<StartingBoard> start = open_starting_board(std::vector<std::string>{"plumedeck"});
        ASSERT_TRUE(start) << start.error();
        EXPECT_EQ(start->folder, default_board_dir());
        // The fallback also creates the images folder inside the default board.
        EXPECT_TRUE(std::filesystem::is_directory(default_board_dir() / "images"));
        EXPECT_EQ(start->status, "Could not open " + recent.string() + " (" + c.reason + "), so the default board is open");

        // Named on the command line, the same board still fails.
        Result<StartingBoard> named = open_starting_board(std::vector<std::string>{"plumedeck", board.string()});
        // A board named explicitly gets no fallback: the call fails, and the error quotes the path
        // as given rather than its canonical form.
        ASSERT_FALSE(named);
        EXPECT_EQ(named.error(), "cannot open board at " + board.string() + ": " + c.reason);
    }
    // "fine" does not exist yet. Opening it succeeds, keeps the path as given, and sets no status
    // message.
    Result<StartingBoard> fine = open_starting_board(std::vector<std::string>{"plumedeck", (dir_ / "fine").string()});
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->folder, dir_ / "fine");
    EXPECT_FALSE(fine->status);
}

TEST_F(Startup, AnArgumentStartingWithADashIsAnOptionNotABoardFolder) {
    // In a folder of the test's own, so a folder made by mistake shows.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::create_directories(dir_ / "work");
    std::filesystem::current_path(dir_ / "work");
    struct Case {
        const char* argument;
        int code;
        const char* out;
        const char* err;
    };
    // Only --help writes usage to stdout and exits 0. Every other argument starting with a dash,
    // including a lone "-", writes usage to stderr and exits 2.
    const Case cases[] = {
        {"--help", 0, "usage: plumedeck [board-folder]\n", ""},
        {"-h", 2, "", "usage: plumedeck [board-folder]\n"},
        {"--version", 2, "", "usage: plumedeck [board-folder]\n"},
        {"-", 2, "", "usage: plumedeck [board-folder]\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = run_plumedeck(std::vector<std::string>{"plumedeck", c.argument});
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.argument;
        EXPECT_EQ(out, c.out) << c.argument;
        EXPECT_EQ(err, c.err) << c.argument;
    }
    // The work folder is still empty, so no argument was taken as a board folder and created
    // relative to it.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work"));
    EXPECT_TRUE(load_recent_boards().empty());
    std::filesystem::current_path(was);
}

TEST_F(Startup, TheRecordStartsFromTheLoadedBoard) {
    testing::FakeClock clock;
    const std::filesystem::path folder = dir_ / "board";
    // The images folder is created first, so board_app_new loads from a folder that exists.
    ASSERT_TRUE(ensure_images_folder(folder));
    BoardApp empty = board_app_new(folder, clock.clock());
    // With nothing saved, the record starts with help shown, the watch poll time set to the
    // clock's current time, generation 0, no status, and saving allowed.
    EXPECT_TRUE(empty.show_help);
    EXPECT_EQ(empty.watch.last_watch_poll, clock.now());
    EXPECT_EQ(empty.generation, 0u);
    EXPECT_FALSE(empty.status);
    EXPECT_FALSE(empty.window_level_applied);
    EXPECT_TRUE(empty.may_save());

    Board board;
    board.items.push_back(testing::image_item(1, "a.png", {}, {1, 1}));
    // Once a board with one item is saved, a new record loads it and help is no longer shown.
    ASSERT_TRUE(save_board_json(folder, board));
    BoardApp loaded = board_app_new(folder, clock.clock());
    EXPECT_FALSE(loaded.show_help);
    EXPECT_EQ(loaded.board, board);
    EXPECT_EQ(loaded.board_dir, folder);
}

TEST(HugePageRestart, AddsThemToTheUsersTunablesUnlessTheyChoseThemselves) {
    struct Case {
        const char* user;
        std::optional<std::string> restart;
    };
    // An unset or empty value becomes just hugetlb=1. Other tunables are kept, with hugetlb=1
    // appended after a ':'. If the user already set hugetlb to any value, no restart is wanted.
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},  // the user's choice; and never a second restart
        {"glibc.malloc.hugetlb=1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tunables_with_huge_pages(c.user), c.restart) << (c.user ? c.user : "(unset)");
        // What the restart sets is never restarted again.
        if (c.restart) {
            // Passing a restart's own value back in yields no restart, so a restarted process
            // never restarts again.
            EXPECT_EQ(tunables_with_huge_pages(c.restart->c_str()), std::nullopt);
        }
    }
}

TEST(HugePageRestart, OnlyTheRestartsOwnMarkPutsTheUsersTunablesBack) {
    struct Case {
        const char* mark;
        const char* tunables;  // GLIBC_TUNABLES as the process finds it
        std::optional<std::string> original;
    };
    // The mark must start with this process id, digit for digit, and be followed by '-' or '='.
    // The tunables must be present and contain hugetlb=1. The result keeps the sign and anything
    // after '=', so "4242-" and "4242=" stay distinct even with the same tunables.
    const Case cases[] = {
        {"4242-", "glibc.malloc.hugetlb=1", "-"},
        {"4242=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "=glibc.malloc.arena_max=2"},
        {"4242=", "glibc.malloc.hugetlb=1", "="},
        // Set by the user: another process's id, no id, or tunables the restart never sets.
        {"4241-", "glibc.malloc.hugetlb=1", std::nullopt},
        {"42420-", "glibc.malloc.hugetlb=1", std::nullopt},
        {"-", "glibc.malloc.hugetlb=1", std::nullopt},
        {"=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2", std::nullopt},
        {"4242-", "glibc.malloc.arena_max=2", std::nullopt},
        {"4242-", nullptr, std::nullopt},
        {"4242", "glibc.malloc.hugetlb=1", std::nullopt},
        {nullptr, "glibc.malloc.hugetlb=1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restart_original_tunables(c.mark, c.tunables, 4242), c.original)
            << (c.mark ? c.mark : "(unset)") << " / " << (c.tunables ? c.tunables : "(unset)");
    }
}

TEST(Status, OnlyTheNewestMessageExistsTimedFromItsOwnSetting) {
    testing::FakeClock clock;
    BoardApp app;
    app.clock = clock.clock();
    // The second message replaces the first, and set_at is the time of the second call, 0.5 later.
    set_status(app, "first");
    clock.advance(0.5);
    set_status(app, "second");
    EXPECT_EQ(app.status->text, "second");
    EXPECT_EQ(app.status->set_at, clock.now());
}

TEST(MarkChanged, KeepsTheTimeOfTheFirstChange) {
    testing::FakeClock clock;
    BoardApp app;
    app.clock = clock.clock();
    mark_changed(app);
    const MonoTime first = clock.now();
    clock.advance(2);
    mark_changed(app);
    // The later call leaves dirty_since at the time of the first change.
    EXPECT_EQ(app.dirty_since, first);
}

// Ending an edit: what stays on the board and on the undo stack.
TEST(CommitNoteEdit, KeepsTheUndoHistoryFreeOfEditsThatChangedNothing) {
    struct Case {
        const char* name;
        std::optional<NoteEditState> before;  // none: a note just created
        std::string text_now;
        bool note_stays;
        std::size_t undo_left;  // of the one snapshot the edit took
    };
    // A new note left blank, or a note emptied, is removed. An edit that ends with the same text
    // as it started drops the snapshot, while a real change or a new note with text keeps it.
    const Case cases[] = {
        {"new note left empty", std::nullopt, "  ", false, 0},
        {"new note with text", std::nullopt, "a", true, 1},
        {"unchanged note", NoteEditState{kind::Note{"same", 0}}, "same", true, 0},
        {"unchanged blank note", NoteEditState{kind::Note{" ", 0}}, " ", true, 0},
        {"note emptied", NoteEditState{kind::Note{"old", 0}}, "", false, 1},
        {"note edited", NoteEditState{kind::Note{"old", 0}}, "new", true, 1},
    };
    for (const Case& c : cases) {
        BoardApp app;
        // The note is built as an image item and then turned into a note with the case's current
        // text.
        Item note = testing::image_item(5, "", {}, {260, 47.4f});
        note.kind = kind::Note{c.text_now, 0};
        app.board.items.push_back(note);
        // This single empty entry stands for the snapshot taken when the edit began.
        app.undo_stack.push_back({});
        app.selection = {5};
        app.text_edit.editing_item = 5;
        app.text_edit.editor_rect = ScreenRect{};
        app.text_edit.note_edit = c.before;
        commit_note_edit(app);
        // In every case the editor state is cleared completely.
        EXPECT_FALSE(app.text_edit.editing_item) << c.name;
        EXPECT_FALSE(app.text_edit.editor_rect) << c.name;
        EXPECT_FALSE(app.text_edit.note_edit) << c.name;
        EXPECT_EQ(app.board.items.size(), c.note_stays ? 1u : 0u) << c.name;
        EXPECT_EQ(app.selection.contains(5), c.note_stays) << c.name;
        EXPECT_EQ(app.undo_stack.size(), c.undo_left) << c.name;
        // The board counts as changed in every case, even when the snapshot was dropped.
        EXPECT_TRUE(app.dirty_since) << c.name;
    }
}

}  // namespace
}  // namespace plume
