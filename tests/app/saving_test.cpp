// Saving on odd paths and shared folders, run headless: folder names board.json cannot
// hold, locks that cannot be taken, boards with nothing unsaved that cannot be
// written, another window's save, half-written BMPs and a switch that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/canvas/overlays.h"
#include "app/core/board_switch.h"
#include "app/core/saving.h"
#include "app/panels/export_window.h"
#include "app/watch/watch.h"
#include "base/text.h"
#include "board/board_json.h"
#include "headless.h"
#include "support/image_encoders.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// Fixture for the tests that use the whole app. Each test gets a private board folder and a
// "Screenshots" folder to watch, both inside a temporary directory, and one fake clock drives both
// the app and the headless frame runner.
class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        // The board folder is made by a test helper and its result is asserted, so a failure stops
        // the test before any app is built on a missing folder.
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        folder_ = dir_ / "Screenshots";
        fs::create_directories(folder_);
    }
    // Every call opens another window on the same board folder with the shared clock. A second
    // call made while an earlier app is alive finds the lock held, as the lock and other-window
    // tests rely on.
    BoardApp make_app() { return board_app_new(board_dir_, clock_.clock()); }
    // A frame input whose only content is the close request, passed to a frame to ask the window
    // to close.
    static FrameInput close_request() {
        FrameInput input;
        input.close_requested = true;
        return input;
    }
    // Opens another board folder the way the app does, through a throwaway frame on a 1280×800
    // screen; the tests then read the result from the app's fields and status.
    void switch_to(BoardApp& app, const fs::path& folder) {
        FrameInput input;
        UiFonts fonts;
        FrameContext frame{input, ScreenRect{{0, 0}, {1280, 800}}, headless_.repaint(), headless_.uploader, fonts, viewport_};
        open_board(app, frame, folder);
    }
    // Frames 1.5 s apart until the watch's jobs are done: one listing.
    void listing(BoardApp& app) {
        // Advancing by the poll interval lets the next frame start a listing; the frames that
        // follow run until the watch's background jobs are idle, or the assertion fails.
        clock_.advance(kWatchPollSeconds);
        headless_.frame(app);
        ASSERT_TRUE(headless_.frames_until(app, [&] { return !watch_jobs_busy(app); }));
    }
    // Counts only items whose kind is an image, so notes and other kinds never add to the total.
    std::size_t images(const BoardApp& app) const {
        return std::size_t(std::count_if(app.board.items.begin(), app.board.items.end(),
                                         [](const Item& i) { return std::holds_alternative<kind::Image>(i.kind); }));
    }
    // Every save fails from now on: a folder with contents where saves clear the way.
    void block_saves() { fs::create_directories(board_dir_ / "board.json.tmp" / "x"); }

    // Owns the temporary directory; the board folder and the watched folder both live under it.
    TempDir dir_;
    fs::path board_dir_;
    fs::path folder_;
    FakeClock clock_;
    Headless headless_{clock_};
    // Viewport commands collected from the frames built in switch_to.
    std::vector<ViewportCommand> viewport_;
};

// ---- folder names that are not UTF-8 ------------------------------------------------

TEST_F(Saving, AFolderWhoseNameIsNotUtf8IsRefusedForWatchingAndExports) {
    // One folder name. taken says whether watching it and exporting to it are both expected to
    // succeed.
    struct Case {
        std::string name;
        bool taken;
    };
    // The three bad names are each invalid UTF-8 in a different way. The fourth is the first name
    // correctly encoded, so the only difference between it and the first case is the encoding.
    const std::vector<Case> cases = {
        {"lat\xe9" "folder", false},        // Latin-1
        {"caf\xc3", false},                  // a sequence cut off
        {"\xed\xa0\x80surrogate", false},    // an encoded surrogate
        {"lat\xc3\xa9" "folder", true},     // the same name in UTF-8
        {"plain", true},
    };
    for (const Case& c : cases) {
        // The trace goes through lossy_utf8 so that the test's own output stays readable text even
        // for the bad names.
        SCOPED_TRACE(lossy_utf8(c.name));
        const fs::path folder = dir_ / c.name;
        fs::create_directories(folder);
        BoardApp app = make_app();
        // Refusal messages show the name in this lossy form, so the expected texts below are built
        // from it.
        const std::string shown = lossy_utf8(folder.native());

        start_watching_folder(app, folder);
        EXPECT_EQ(app.board.watch.has_value(), c.taken);
        // An accepted watch changes the board and marks it changed; a refused one leaves the board
        // untouched.
        EXPECT_EQ(app.dirty_since.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(app.status->text, "Can't watch " + shown + ": its name is not valid UTF-8");
        }

        // Clears the changed mark that the watch may have set.
        app.dirty_since.reset();
        EXPECT_EQ(choose_export_folder(app, folder), c.taken);
        EXPECT_EQ(app.board.export_dir.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(app.status->text, "Can't export to " + shown + ": its name is not valid UTF-8");
        }

        // Whatever was chosen, the board can still be saved.
        mark_changed(app);
        // A refused name never reaches the board, so the board still serializes and saves in every
        // case.
        EXPECT_TRUE(save_board_with_status(app)) << (app.status ? app.status->text : "");
    }
}

TEST_F(Saving, ABoardJsonNamingAFolderThatIsNotUtf8IsNeverTakenIn) {
    Board board;
    board.export_dir = fs::path("/tmp/ok");
    std::string text = *serialize_board(board);
    // Replaces the 7 bytes of "/tmp/ok" in the saved text with a path that is not valid UTF-8. The
    // rest of the file stays well formed, so only the name should cause the refusal.
    text.replace(text.find("/tmp/ok"), 7, "/tmp/\xe9");
    testing::write_file(board_dir_ / "board.json", std::vector<std::uint8_t>(text.begin(), text.end()));
    BoardApp app = make_app();
    EXPECT_EQ(app.board_load, LoadOutcome::Unparsable);
    EXPECT_FALSE(app.board.export_dir);
    // A board that could not be read must not be saved, or the unread file would be replaced by an
    // empty board.
    EXPECT_FALSE(app.may_save());  // and the file is never written over
}

TEST_F(Saving, AWatchedFileWhoseNameIsNotUtf8IsImportedByItsRealNameAndNotRemembered) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    const std::string latin1 = "caf\xe9.png";
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(8, 4, {1, 2, 3, 255}));
    ASSERT_TRUE(png);
    testing::write_file(folder_ / latin1, *png);
    testing::write_file(folder_ / "caf\xe8.png", *png);  // the same shown name, another file
    // Imports can take more than one listing; at most three are run before the count is checked.
    for (int i = 0; i < 3 && images(app) < 2; ++i) listing(app);
    ASSERT_EQ(images(app), 2u);
    ASSERT_TRUE(app.status);
    // rfind with position 0 only matches at the start, so this checks that the status text begins
    // with the expected prefix.
    EXPECT_EQ(app.status->text.rfind("Added 2 images from Screenshots \u00b7 caf\ufffd.png's name is not valid UTF-8", 0), 0u)
        << app.status->text;
    // The seen list goes into board.json, which only holds UTF-8, so neither file is recorded
    // there.
    EXPECT_TRUE(app.board.watch->seen.empty());
    EXPECT_TRUE(is_valid_utf8(*serialize_board(app.board)));
    EXPECT_TRUE(save_board_with_status(app));

    // Handled: not taken in again while the watch runs.
    listing(app);
    listing(app);
    EXPECT_EQ(images(app), 2u);
}

// Both files are in the folder before watching starts, so they count as already present rather
// than new.
TEST_F(Saving, AWatchedFolderStartedWithUnnameableFilesLeavesThemAlone) {
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(4, 4, {1, 2, 3, 255}));
    ASSERT_TRUE(png);
    testing::write_file(folder_ / "old\xff.png", *png);
    testing::write_file(folder_ / "old.png", *png);
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    // Only the UTF-8 name can be stored in seen. The other file is skipped anyway, as the zero
    // count below confirms.
    EXPECT_EQ(app.board.watch->seen, (std::vector<std::string>{"old.png"}));
    listing(app);
    listing(app);
    EXPECT_EQ(images(app), 0u);
}

// ---- locks that cannot be taken ----------------------------------------------------

TEST_F(Saving, ALockThatCannotBeTakenKeepsTheWindowFromSaving) {
    // One state of the lock file before a window opens the board.
    struct Case {
        std::string name;
        std::function<void()> make;
        BoardLock::State state;
        // The system's error text, which appears inside the notice.
        std::string reason;  // the system's, in the notice
    };
    const fs::path lock = board_dir_ / kBoardLockFile;
    // In the "held by another window" case this keeps a first app open; resetting it at the start
    // of each round releases the lock.
    std::optional<BoardApp> holder;
    // Each refused case puts something at the lock path that cannot be used as a lock file: a
    // non-empty directory, a symlink, or a FIFO.
    const std::vector<Case> cases = {
        {"free", [] {}, BoardLock::State::Held, ""},
        {"held by another window", [&] { holder.emplace(make_app()); }, BoardLock::State::HeldElsewhere, ""},
        {"a folder", [&] { fs::create_directories(lock / "x"); }, BoardLock::State::Refused, "Is a directory"},
        {"a link", [&] { fs::create_symlink(dir_ / "elsewhere", lock); }, BoardLock::State::Refused,
         "Too many levels of symbolic links"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, BoardLock::State::Refused, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with no lock file and no other window open.
        fs::remove_all(lock);
        holder.reset();
        c.make();
        BoardApp app = make_app();
        EXPECT_EQ(app.board_lock.state(), c.state);
        EXPECT_EQ(app.may_save(), c.state == BoardLock::State::Held);
        if (c.state == BoardLock::State::Refused) {
            // The same wording must appear in three places: the unsaved notice, the status line
            // and the status bar warning.
            const std::string notice = "The lock file " + lock.string() + " cannot be taken (" + c.reason +
                                       "), so changes here are not saved";
            EXPECT_EQ(unsaved_board_notice(app), notice);
            ASSERT_TRUE(app.status);
            EXPECT_EQ(app.status->text, notice);
            EXPECT_EQ(status_bar_warning(app), notice);
        }
        app.board.items.push_back(testing::note_item(1));
        mark_changed(app);
        // One second after the change, a frame starts the save and finish_pending_save waits for
        // it. board.json then exists only when this window holds the lock.
        clock_.advance(1.0);
        headless_.frame(app);
        finish_pending_save(app);
        EXPECT_EQ(fs::exists(board_dir_ / "board.json"), c.state == BoardLock::State::Held);
        // Closing always proceeds. When the lock was refused, the close records why the change was
        // lost, using the lowercase form of the notice.
        headless_.frame(app, close_request());
        EXPECT_TRUE(app.quitting);
        if (c.state == BoardLock::State::Refused) {
            ASSERT_TRUE(app.unsaved_close);
            EXPECT_EQ(app.unsaved_close->reason, "the lock file " + lock.string() + " cannot be taken (" + c.reason + ")");
        }
        // Removes what a held-lock round wrote, so the next case starts without board.json.
        fs::remove(board_dir_ / "board.json");
    }
}

TEST_F(Saving, AWindowTakesARefusedLockOnceItCanBeTakenAndTheBoardIsUnchanged) {
    const fs::path lock = board_dir_ / kBoardLockFile;
    // A non-empty directory at the lock path makes the lock refused when the window opens.
    fs::create_directories(lock / "x");
    BoardApp app = make_app();
    ASSERT_FALSE(app.may_save());
    app.board.items.push_back(testing::note_item(1, "kept"));
    mark_changed(app);
    // Once the directory is gone, the next frame's save takes the lock and writes the pending
    // change.
    fs::remove_all(lock);
    clock_.advance(0.8);
    headless_.frame(app);
    finish_pending_save(app);
    EXPECT_TRUE(app.may_save());
    EXPECT_EQ(load_board(board_dir_).board.items.size(), 1u);
}

// Temporary files are named board.json.<number>.<number>.tmp. The plain board.json.tmp name is not
// used, and another process's temporary file is neither removed nor overwritten.
TEST_F(Saving, EverySaveWritesATemporaryFileOfItsOwn) {
    BoardApp app = make_app();
    // Another save in flight, of a process that writes without the lock: its
    // temporary file is left alone.
    const fs::path others = board_dir_ / "board.json.999999.0.tmp";
    testing::write_file(others, {'{'});
    ASSERT_TRUE(save_board_json(board_dir_, app.board));
    EXPECT_EQ(testing::read_file(others), "{");
    EXPECT_FALSE(fs::exists(board_dir_ / "board.json.tmp"));
    // After the save, the folder holds only board.json, the images folder, the lock file and the
    // other process's file.
    for (const fs::directory_entry& entry : fs::directory_iterator(board_dir_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "board.json" || name == "images" || name == kBoardLockFile ||
                    name == "board.json.999999.0.tmp") << name;
    }
}

TEST_F(Saving, TakingTheLockClearsWhatCrashedSavesLeft) {
    // Stale files match board.json.<digits>.<digits>.tmp. Each kept name breaks that pattern: a
    // non-digit part, only one number, a suffix after .tmp, or another base name.
    const std::vector<std::string> stale = {"board.json.123.4.tmp", "board.json.9.0.tmp"};
    const std::vector<std::string> kept = {"board.json.x.1.tmp", "board.json.12.tmp", "board.json.1.2.tmp.bak",
                                           "notes.1.2.tmp"};
    {
        // other takes the lock before the files exist, so whatever it clears on opening cannot
        // include them.
        BoardApp other = make_app();
        for (const std::string& name : stale) testing::write_file(board_dir_ / name, {'x'});
        for (const std::string& name : kept) testing::write_file(board_dir_ / name, {'x'});
        fs::create_directories(board_dir_ / "board.json.5.6.tmp");  // not a file: not ours
        // A window without the lock must not touch the files, because they may belong to saves
        // still running in the lock holder.
        BoardApp second = make_app();  // the lock is the other's: this window clears nothing
        for (const std::string& name : stale) EXPECT_TRUE(fs::exists(board_dir_ / name)) << name;
    }
    // Both windows were destroyed at the end of the block, so this one takes the lock and clears
    // only matching regular files.
    BoardApp app = make_app();
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(board_dir_ / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(board_dir_ / name)) << name;
    EXPECT_TRUE(fs::is_directory(board_dir_ / "board.json.5.6.tmp"));
}

// ---- a board with nothing unsaved --------------------------------------------------

TEST_F(Saving, ABoardWithNothingUnsavedIsLeftAtOnceEvenWhenItCannotBeWritten) {
    // Whether the board has a change, and whether the window closes or switches to another board.
    struct Case {
        std::string name;
        bool changed;
        bool closing;  // else a switch
    };
    const std::vector<Case> cases = {
        {"close, unchanged", false, true},
        {"switch, unchanged", false, false},
        {"close, changed", true, true},
        {"switch, changed", true, false},
    };
    // The board written to disk before each case: one note, with next_id after it.
    Board board;
    board.items.push_back(testing::note_item(1, "on disk"));
    board.next_id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The blocker from the previous round must be removed first, or this baseline save would
        // fail too.
        fs::remove_all(board_dir_ / "board.json.tmp");
        ASSERT_TRUE(save_board_json(board_dir_, board));
        const std::string before = testing::read_file(board_dir_ / "board.json");
        block_saves();
        BoardApp app = make_app();
        if (c.changed) {
            app.board.items.push_back(testing::note_item(2, "unsaved"));
            mark_changed(app);
        }
        // A different target folder for each case, numbered by the case's index in cases.
        const fs::path next = dir_ / ("next-" + std::to_string(&c - cases.data()));
        if (c.closing) {
            headless_.frame(app, close_request());
            // An unchanged board closes at once. A changed one that cannot be saved refuses to
            // close instead of closing with the change lost.
            EXPECT_EQ(app.quitting, !c.changed);
            EXPECT_FALSE(app.unsaved_close);
            EXPECT_EQ(app.close_refused.has_value(), c.changed);
        } else {
            switch_to(app, next);
            // A changed board keeps the window on it, so the target folder is never created. An
            // unchanged board switches, and the target is created.
            EXPECT_EQ(app.board_dir, c.changed ? board_dir_ : next);
            EXPECT_EQ(fs::exists(next), !c.changed);
            EXPECT_EQ(app.status->text, c.changed ? "Can't open " + next.string() +
                                                        ": this board's changes could not be saved (Directory not empty), so it stays open"
                                                  : "Opened " + next.filename().string());
        }
        // In every case board.json keeps its earlier bytes, because the blocked saves never
        // replace it.
        EXPECT_EQ(testing::read_file(board_dir_ / "board.json"), before);
    }
}

TEST_F(Saving, AnUnchangedBoardStillLeavesTheImagesItNoLongerUses) {
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(1, 1, {9, 9, 9, 255}));
    ASSERT_TRUE(png);
    // Stores an image file that the empty board saved below never refers to.
    Result<std::string> unused = store_imported_file(board_dir_, *png, "png");
    ASSERT_TRUE(unused);
    ASSERT_TRUE(save_board_json(board_dir_, Board{}));
    BoardApp app = make_app();
    headless_.frame(app, close_request());
    EXPECT_TRUE(app.quitting);
    // Closing removes the unused image even though nothing needed saving.
    EXPECT_FALSE(fs::exists(board_dir_ / "images" / *unused));
}

// ---- another window's save --------------------------------------------------------

TEST_F(Saving, TheSecondWindowSaysSoOnceTheFirstHasChangedBoardJson) {
    for (const bool changed_here : {false, true}) {
        SCOPED_TRACE(changed_here ? "changed here" : "nothing changed here");
        fs::remove(board_dir_ / "board.json");
        // Held in an optional so the first window can be destroyed partway through the round,
        // releasing its lock.
        std::optional<BoardApp> first(make_app());
        BoardApp second = make_app();
        ASSERT_EQ(unsaved_board_notice(second), "This board is open in another window, so changes here are not saved");
        if (changed_here) mark_changed(second);

        first->board.items.push_back(testing::note_item(1, "the first window's"));
        mark_changed(*first);
        // The first window saves its note when it closes.
        headless_.frame(*first, close_request());
        ASSERT_TRUE(first->quitting);
        first.reset();

        const std::string notice =
            "board.json was changed by another window since this one opened it, so changes here are not saved";
        // Each frame moves the clock 0.2 s on until the second window notices that the file has
        // changed.
        ASSERT_TRUE(headless_.frames_until(second, [&] {
            clock_.advance(0.2);
            return unsaved_board_notice(second) == notice;
        }));
        EXPECT_EQ(status_bar_warning(second), notice);
        EXPECT_FALSE(second.may_save());
        headless_.frame(second, close_request());
        EXPECT_TRUE(second.quitting);
        // A close only records lost changes when this window had changes of its own.
        EXPECT_EQ(second.unsaved_close.has_value(), changed_here);
        if (changed_here) {
            EXPECT_EQ(second.unsaved_close->reason, "board.json was changed by another window since this one opened it");
        }
        EXPECT_EQ(load_board(board_dir_).board.items.size(), 1u);  // the first window's save stands
    }
}

// ---- half-written BMPs -------------------------------------------------------------

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    // Taking the minimum keeps a cut longer than the file from reading past its end.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size())));
}

TEST(WatchBmp, ABmpEndingBeforeItsDeclaredSizesIsCutShort) {
    const RgbaImage picture = testing::gradient_image(37, 21, true);
    testing::RawBmp rle;
    // Compression 1 is RLE8 in the BMP format. The pixel bytes are a run of four index-1 pixels,
    // end of line, a run of four index-0 pixels, and end of bitmap.
    rle.width = 4, rle.height = 2, rle.bits = 8, rle.compression = 1;
    rle.palette = {{0, 0, 0}, {255, 255, 255}};
    rle.pixels = {4, 1, 0, 0, 4, 0, 0, 1};
    testing::RawBmp os2;
    // A 12-byte header is the OS/2 core header. Each 24-bit row is 5×3 = 15 bytes padded to 16, so
    // three rows make the 48 pixel bytes.
    os2.header_size = 12, os2.width = 5, os2.height = 3, os2.bits = 24;
    os2.pixels.assign(3 * 16, 7);
    testing::RawBmp top_down;
    // A negative height stores rows from the top down; 6×4 pixels at 4 bytes each is 96 bytes.
    top_down.width = 6, top_down.height = -4, top_down.bits = 32;
    top_down.pixels.assign(6 * 4 * 4, 9);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"24 bits, padded rows", testing::bmp_bytes(picture, 24)},
        {"32 bits", testing::bmp_bytes(picture, 32)},
        {"top-down", testing::raw_bmp_bytes(top_down)},
        {"OS/2 header", testing::raw_bmp_bytes(os2)},
        {"run-length", testing::raw_bmp_bytes(rle)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole file must not count as cut short before its cut versions are checked.
        EXPECT_FALSE(bmp_cut_short(c.bytes));
        // Cuts fall inside the file header, inside the info header, at half the file and one byte
        // short of the end.
        for (std::size_t n : {std::size_t(1), std::size_t(10), std::size_t(20), std::size_t(40), c.bytes.size() / 2,
                              c.bytes.size() - 1}) {
            if (n < 2) continue;  // not even "BM": not a BMP
            EXPECT_TRUE(bmp_cut_short(cut(c.bytes, n))) << n << " of " << c.bytes.size();
        }
        std::vector<std::uint8_t> longer = c.bytes;
        // One extra byte past the declared data is not treated as damage.
        longer.push_back(0);  // trailing bytes are no harm
        EXPECT_FALSE(bmp_cut_short(longer));
    }
    // Headers that make no sense are for the decoder to refuse at once.
    std::vector<std::uint8_t> nonsense = testing::bmp_bytes(picture, 24);
    // Byte 14 is the first byte of the info header's size field, so the size reads as 3, which no
    // BMP header has.
    nonsense[14] = 3;  // header size 3
    EXPECT_FALSE(bmp_cut_short(cut(nonsense, nonsense.size() / 2)));
    std::vector<std::uint8_t> huge = testing::bmp_bytes(picture, 24);
    // Byte 21 is the top byte of the 32-bit width at offset 18, so the width becomes at least
    // 0x7f000000.
    huge[21] = 0x7f;  // a width beyond any file the watch reads
    EXPECT_FALSE(bmp_cut_short(huge));
    // Data that is not a BMP is never reported as a cut-short BMP.
    EXPECT_FALSE(bmp_cut_short(testing::jpeg_bytes(picture, 90)));
}

TEST_F(Saving, AWatchedBmpWrittenInTwoPartsIsTakenOnceItIsWhole) {
    const std::vector<std::uint8_t> bmp = testing::bmp_bytes(testing::gradient_image(120, 90, false), 24);
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    testing::write_file(folder_ / "render.bmp", cut(bmp, bmp.size() / 2));
    // Four listings 1.5 s apart leave the half file unchanged for 6 s; it is still held back
    // because its declared rows run past the end.
    for (int i = 0; i < 4; ++i) listing(app);  // unchanged for 6 s, but its rows end early
    EXPECT_EQ(images(app), 0u);
    EXPECT_TRUE(app.board.watch->seen.empty());
    // The file stays a candidate, flagged as cut short, until a later listing sees it whole.
    ASSERT_EQ(app.watch.watch_candidates.count("render.bmp"), 1u);
    EXPECT_TRUE(app.watch.watch_candidates.at("render.bmp").cut_short);

    // The complete file replaces the half one, and two more listings import it.
    testing::write_file(folder_ / "render.bmp", bmp);
    listing(app);
    listing(app);
    ASSERT_EQ(images(app), 1u);
    EXPECT_EQ(app.status->text, "Added render.bmp from Screenshots");
    const Item& image = app.board.items.back();
    // The stored copy has exactly the bytes of the finished file, not those of the half file.
    EXPECT_EQ(testing::read_file(board_dir_ / "images" / image.file), std::string(bmp.begin(), bmp.end()));
}

}  // namespace
}  // namespace plume
