// The per-frame update, run headless: the order of its steps, the autosave and close
// rules, and the replies it takes in.
#include <gtest/gtest.h>

#include "app/canvas/overlays.h"
#include "app/core/board_switch.h"
#include "app/core/items.h"
#include "app/core/saving.h"
#include "app/jobs/view_textures.h"
#include "board/board_json.h"
#include "board/user_folders.h"
#include "headless.h"
#include "support/unwritable_folder.h"
#include "support/job_replies.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// Fixture for one headless board window. Each test gets a private board folder inside a temporary
// directory, and a fake clock that moves only when the test advances or sets it. clock_ is
// declared before headless_ because headless_ is built from it, and members are built in
// declaration order.
class AppFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against an empty
        // board path.
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
    }
    // Every call builds a fresh app over the same folder and the same fake clock. A second live
    // call stands in for a second window on the board: it finds the board held and may not save.
    BoardApp make_app() { return board_app_new(board_dir_, clock_.clock()); }
    // A missing board.json gives nullopt, so EXPECT_FALSE(saved_board()) means nothing was
    // written. A file that is present must load cleanly, so a half-written or garbled save fails
    // the test here instead of reading as "not saved".
    std::optional<Board> saved_board() {
        if (!std::filesystem::exists(board_dir_ / "board.json")) return std::nullopt;
        LoadedBoard loaded = load_board(board_dir_);
        EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
        return loaded.board;
    }
    // A picture put into the store as an import puts it; its file name.
    std::string store_png(std::array<std::uint8_t, 4> color) {
        // A 1x1 picture of the given colour, encoded and stored as an import stores it, so it
        // lands in the board's images folder under the name the store chooses.
        Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(1, 1, color));
        EXPECT_TRUE(png);
        Result<std::string> name = store_imported_file(board_dir_, *png, "png");
        EXPECT_TRUE(name);
        // On failure the EXPECTs above record it and an empty name comes back, so the test
        // continues and fails on its own checks.
        return name ? *name : std::string();
    }
    // Only close_requested is set. close_signalled keeps its default, so this is a user's close
    // and not a termination signal.
    static FrameInput close_request() {
        FrameInput input;
        input.close_requested = true;
        return input;
    }

    TempDir dir_;
    std::filesystem::path board_dir_;
    FakeClock clock_;
    Headless headless_{clock_};
};

// ---- step order -------------------------------------------------------------------

TEST_F(AppFrame, AViewImageThatArrivedBeforeTheFrameIsDrawnInThatFrame) {
    // The texture is entered as Pending before the frame, so the frame treats its job as already
    // running and starts none of its own. The reply already waits in the channel, so this one
    // frame must take it in, upload it and draw it.
    BoardApp app = make_app();
    app.board.items.push_back(testing::image_item(1, "a.png", {10, 10}, {100, 50}));
    app.view_textures.emplace("a.png", texture_state::Pending{});  // its job already runs
    app.view_image_channel.sender().send(testing::job_reply(
        testing::view_reply("a.png", "a.png", testing::solid_image(4, 2, {1, 2, 3, 255}))));
    const testing::FrameResult frame = headless_.frame(app);
    // Exactly one upload: the reply's picture, with no second job started for the same file.
    ASSERT_EQ(headless_.uploader.uploads.size(), 1u);
    // loaded_texture gives null unless the state has moved from Pending to loaded. The draw list
    // is then searched for that texture's ImGui id.
    const Texture* texture = loaded_texture(app.view_textures.at("a.png"));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(std::find(frame.textures_drawn.begin(), frame.textures_drawn.end(), texture->imgui_id()),
              frame.textures_drawn.end());
}

TEST_F(AppFrame, PinnedItemsAreRederivedBeforeTheFrameSaves) {
    // A palette item pinned to a screen rectangle, with an empty file name, so no view job or
    // texture is involved.
    BoardApp app = make_app();
    Item pinned = testing::image_item(1, "", {0, 0}, {1, 1});
    pinned.kind = kind::Palette{};  // a kind the painter never resizes
    pinned.pinned = PinnedRect{100, 100, 200, 100};
    app.board.items.push_back(pinned);
    // The expected numbers fit screen minus the view's offset, divided by its zoom of 2:
    // (100−50)/2 = 25 and (100−0)/2 = 50 for the position, 200/2 = 100 and 100/2 = 50 for the
    // size.
    app.board.view = View{{50, 0}, 2.0f};
    // No mark_changed: a close request saves anyway, so board.json shows whatever the frame
    // re-derived before writing.
    headless_.frame(app, close_request());
    std::optional<Board> saved = saved_board();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->items.at(0).pos, (Vec2{25, 50}));
    EXPECT_EQ(saved->items.at(0).size, (Vec2{100, 50}));
    EXPECT_FALSE(app.dirty_since);  // re-deriving is no change of its own
}

TEST_F(AppFrame, RepliesOfAFrameAreTakenInBeforeItsCloseSave) {
    // The close save must already hold both replies' effects: the palette item added for item 7
    // and the export's status. Each reply is queued before the frame.
    BoardApp app = make_app();
    app.board.items.push_back(testing::image_item(7, "a.png", {0, 0}, {300, 200}));
    // The new palette takes id 8. The reply's tag carries generation 0, the generation of a
    // freshly made app, as the BoardSwitch tests show.
    app.board.next_id = 8;
    app.export_window.exporting = true;
    // Six is not needed here; a single colour is enough to make a palette item.
    app.palette_channel.sender().send(testing::job_reply(PaletteReply{ReplyTag{0, 7}, std::vector<Rgb>{{1, 2, 3}}}));
    app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{std::filesystem::path("/tmp/x.png")}));
    headless_.frame(app, close_request());
    std::optional<Board> saved = saved_board();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->items.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<kind::Palette>(saved->items[1].kind));
    EXPECT_FALSE(app.export_window.exporting);
    EXPECT_EQ(app.status->text, "Exported /tmp/x.png");
}

TEST_F(AppFrame, TheWindowLevelIsSentInTheFirstFrameAndWhenAsked) {
    // The window level goes out once: the first frame sends the board's current always-on-top
    // value and sets window_level_applied. A later frame sends nothing until that flag is cleared
    // again.
    BoardApp app = make_app();
    app.board.window.always_on_top = true;
    EXPECT_EQ(headless_.frame(app).viewport,
              (std::vector<ViewportCommand>{viewport::SetAlwaysOnTop{true}}));
    EXPECT_TRUE(headless_.frame(app).viewport.empty());
    app.board.window.always_on_top = false;
    app.window_level_applied = false;  // what the always-on-top command does
    EXPECT_EQ(headless_.frame(app).viewport,
              (std::vector<ViewportCommand>{viewport::SetAlwaysOnTop{false}}));
}

// ---- autosave and close -------------------------------------------------------------

TEST_F(AppFrame, TwoEditsHalfASecondApartGiveOneSaveEightTenthsAfterTheFirst) {
    // The autosave waits 0.8 s from the first unsaved change, not from the latest. Trace: an edit
    // at t0 asks for a frame at t0+0.8. A second edit at t0+0.5 leaves dirty_since at t0, so the
    // deadline stays t0+0.8. At t0+0.8 minus 1 ms nothing is written; at t0+0.8 the save starts.
    BoardApp app = make_app();
    const MonoTime first = clock_.now();
    // Notes: no view jobs whose repaint requests would mix with the autosave's.
    app.board.items.push_back(testing::note_item(1));
    // mark_changed records dirty_since only when it is empty, which is why the second edit below
    // keeps `first`.
    mark_changed(app);
    EXPECT_EQ(headless_.frame(app).repaint, first + seconds(0.8));

    clock_.advance(0.5);
    app.board.items.push_back(testing::note_item(2));
    mark_changed(app);
    EXPECT_EQ(app.dirty_since, first);
    EXPECT_EQ(headless_.frame(app).repaint, first + seconds(0.8));
    EXPECT_FALSE(saved_board());

    // One millisecond short of the deadline: the save must not start yet.
    clock_.set(first + seconds(0.8) - std::chrono::milliseconds(1));
    headless_.frame(app);
    EXPECT_FALSE(saved_board());

    clock_.set(first + seconds(0.8));
    headless_.frame(app);  // the board is copied here and written on a thread of its own
    EXPECT_FALSE(app.dirty_since);
    // Waits for the writer thread, so board.json can be read without racing the write.
    finish_pending_save(app);
    ASSERT_TRUE(saved_board());
    EXPECT_EQ(saved_board()->items.size(), 2u);
    EXPECT_FALSE(app.dirty_since);
    // Once saved with nothing dirty, the frame asks for no timed repaint; an idle board sleeps
    // until input.
    EXPECT_FALSE(headless_.frame(app).repaint);  // saved: no frame of its own wanted

    // A further edit starts a new wait.
    clock_.advance(0.2);
    // The third edit comes at t0+1.0, so its save is asked for at t0+1.8, a fresh 0.8 s wait.
    const MonoTime third = clock_.now();
    mark_changed(app);
    EXPECT_EQ(headless_.frame(app).repaint, third + seconds(0.8));
}

TEST_F(AppFrame, AClockReadingEarlierThanTheMarkCountsAsNoTimePassed) {
    BoardApp app = make_app();
    // A mark 5 s in the future, as a clock stepping back would give. The wait counts from now
    // (now+0.8) instead of stretching to now+5.8.
    app.dirty_since = clock_.now() + seconds(5);
    EXPECT_EQ(headless_.frame(app).repaint, clock_.now() + seconds(0.8));
}

TEST_F(AppFrame, AFailedAutosaveLeavesAnotherMessageItsTimeAndSaysSoAfter) {
    // A non-empty directory at the temporary save path blocks the write; the error the tests
    // expect is "Directory not empty". A status message that is still within its showing time is
    // not pushed aside by a failed autosave.
    BoardApp app = make_app();
    std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");  // in the way of the write
    const std::string import_text = "1 file(s) could not be stored: No space left on device";
    set_status(app, import_text);
    const MonoTime shown_at = clock_.now();
    mark_changed(app);
    // The save runs at t0+0.8 and fails, but the import message keeps its text and its set_at.
    clock_.advance(0.8);
    headless_.frame(app);
    finish_pending_save(app);  // the write on its own thread
    ASSERT_TRUE(app.save_failure);  // the save was tried and failed
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, import_text);
    EXPECT_EQ(app.status->set_at, shown_at);
    // Tried again while the message still shows: it stays.
    clock_.advance(1.6);
    headless_.frame(app);
    finish_pending_save(app);  // the write on its own thread
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, import_text);
    // Once its time is over the next attempt says why the board is not saved.
    clock_.advance(1.0);
    headless_.frame(app);
    finish_pending_save(app);  // the write on its own thread
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Save failed: Directory not empty");
}

TEST_F(AppFrame, AFailedSaveIsShownAtOnceAndTriedAgainAfterTheDelay) {
    // A failed save is reported at once, and the next try waits 0.8 s from the failure. Trace:
    // failing at T, a frame at T+0.5 leaves the status time at T and asks for a frame by T+0.8. At
    // T+0.8 the retry runs and re-times the status.
    BoardApp app = make_app();
    std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");  // in the way of the write
    mark_changed(app);
    clock_.advance(0.8);
    // The save starts on the writer thread. The frames that follow must notice its end without any
    // new input.
    headless_.frame(app);
    // The write's end asks for the frame that takes its result in and shows it:
    // without one the failure would not show until the next input.
    ASSERT_TRUE(headless_.frames_until(app, [&] { return app.save_failure.has_value(); }));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Save failed: Directory not empty");
    EXPECT_TRUE(app.dirty_since);
    // save_failure remembers which folder failed, alongside the still-set dirty mark.
    EXPECT_EQ(app.save_failure->folder, board_dir_);

    // Not tried again in every frame: a failing disk would be written at frame rate.
    const MonoTime failed_at = clock_.now();
    clock_.advance(0.5);
    const testing::FrameResult waiting = headless_.frame(app);
    EXPECT_EQ(app.status->set_at, failed_at);
    ASSERT_TRUE(waiting.repaint);
    EXPECT_LE(*waiting.repaint, failed_at + seconds(0.8));

    clock_.advance(0.3);
    headless_.frame(app);
    finish_pending_save(app);
    EXPECT_EQ(app.status->set_at, clock_.now());  // tried again and shown again, timed anew

    // With the obstacle gone, the next retry, 0.8 s after the last failure, writes the board.
    // Success clears both the dirty mark and the failure.
    std::filesystem::remove_all(board_dir_ / "board.json.tmp");
    clock_.advance(0.8);
    headless_.frame(app);
    finish_pending_save(app);
    EXPECT_FALSE(app.dirty_since);
    EXPECT_FALSE(app.save_failure);
    EXPECT_TRUE(saved_board());
}

TEST_F(AppFrame, ClosingSavesAndPrunesEvenWithoutChanges) {
    // Two stored pictures, only the first used by an item. The close save prunes the second from
    // the images folder even though nothing was marked changed.
    const std::string used = store_png({0, 0, 0, 255});
    const std::string unused = store_png({9, 9, 9, 255});
    Board board;
    board.items.push_back(testing::image_item(1, used, {0, 0}, {1, 1}));
    BoardApp app = make_app();
    app.board = board;
    headless_.frame(app, close_request());
    EXPECT_TRUE(app.quitting);
    EXPECT_FALSE(app.unsaved_close);
    EXPECT_TRUE(saved_board());
    EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images" / used));
    EXPECT_FALSE(std::filesystem::exists(board_dir_ / "images" / unused));
}

TEST_F(AppFrame, AFolderOpenedForTheFirstTimeKeepsThePhotosInItsImagesFolder) {
    // Three pictures that no item refers to. A folder opened for the first time (board_load
    // Missing) must not have them pruned away by its first save.
    for (const char* name : {"IMG_0001.JPG", "holiday.png", "scan 2.tiff"}) {
        testing::put_png(board_dir_, name, testing::solid_image(1, 1, {0, 0, 0, 255}));
    }
    BoardApp app = make_app();
    EXPECT_EQ(app.board_load, LoadOutcome::Missing);
    headless_.frame(app, close_request());
    EXPECT_TRUE(saved_board());
    for (const char* name : {"IMG_0001.JPG", "holiday.png", "scan 2.tiff"}) {
        EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images" / name)) << name;
    }
}

TEST_F(AppFrame, ASecondWindowOnABoardNeitherSavesNorPrunesIt) {
    const std::string unused = store_png({0, 0, 0, 255});
    // The first app takes the board's lock. The second finds it held, may not save, and says so in
    // a fading status message and in the lasting status bar text.
    BoardApp first = make_app();
    BoardApp second = make_app();
    EXPECT_TRUE(first.may_save());
    EXPECT_FALSE(second.may_save());
    const std::string notice = "This board is open in another window, so changes here are not saved";
    EXPECT_EQ(unsaved_board_notice(second), notice);
    ASSERT_TRUE(second.status);
    EXPECT_EQ(second.status->text, notice);
    // The status message fades; the status bar keeps saying it.
    EXPECT_NE(status_bar_text(second).find(notice), std::string::npos);
    EXPECT_EQ(status_bar_text(first).find(notice), std::string::npos);

    // The second window's edit, autosave time and close must write no board.json and prune
    // nothing. Only the first window's close then saves and prunes.
    second.board.items.push_back(testing::note_item(1));
    mark_changed(second);
    clock_.advance(1.0);
    headless_.frame(second);
    headless_.frame(second, close_request());
    EXPECT_FALSE(saved_board());
    EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images" / unused));

    headless_.frame(first, close_request());
    EXPECT_TRUE(saved_board());
    EXPECT_FALSE(std::filesystem::exists(board_dir_ / "images" / unused));
}

TEST_F(AppFrame, ABoardThatFailedToLoadIsNeverWrittenNorPruned) {
    // "{x" does not parse. The load fails, so the app starts with an empty board, shows help and
    // refuses every save. Otherwise it would overwrite the user's file with nothing.
    testing::write_file(board_dir_ / "board.json", {'{', 'x'});
    testing::put_png(board_dir_, "keep.png", testing::solid_image(1, 1, {0, 0, 0, 255}));
    BoardApp app = make_app();
    EXPECT_FALSE(app.may_save());
    EXPECT_TRUE(app.board.items.empty());
    EXPECT_TRUE(app.show_help);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, unsaved_board_notice(app));
    EXPECT_NE(status_bar_text(app).find(unsaved_board_notice(app)), std::string::npos);

    mark_changed(app);
    clock_.advance(1.0);
    headless_.frame(app);
    // An explicit save is refused with the notice as its reason. The close below leaves board.json
    // byte for byte and keeps keep.png.
    EXPECT_FALSE(save_board_with_status(app));  // an explicit save is refused too
    EXPECT_EQ(app.status->text, "Save failed: " + unsaved_board_notice(app));
    headless_.frame(app, close_request());
    EXPECT_EQ(testing::read_file(board_dir_ / "board.json"), "{x");
    EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images/keep.png"));
}

TEST_F(AppFrame, TheAutosaveWritesTheBoardAsItWasInItsFrame) {
    // The autosave writes the copy of the board taken in its frame, not the live board. An edit
    // made while the writer runs stays unsaved and keeps its own later mark.
    BoardApp app = make_app();
    app.board.items.push_back(testing::note_item(1, "in the frame"));
    mark_changed(app);
    clock_.advance(0.8);
    headless_.frame(app);
    // The writer thread may already have finished, so either state counts here.
    ASSERT_TRUE(app.board_writer.busy() || saved_board());
    // Changed while the copy is written: the change is the next save's, marked anew.
    std::get<kind::Note>(app.board.items[0].kind).text = "after the frame";
    mark_changed(app);
    const MonoTime second_change = clock_.now();
    finish_pending_save(app);
    std::optional<Board> saved = saved_board();
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::get<kind::Note>(saved->items.at(0).kind).text, "in the frame");
    EXPECT_EQ(app.dirty_since, second_change);
    EXPECT_FALSE(app.save_failure);
}

TEST_F(AppFrame, AFailedAutosaveGivesBackTheMarkOfTheChangesItCarried) {
    // A failed autosave gives back the mark of the changes it carried. dirty_since returns to the
    // earlier time `first`, not the time of the change made during the write.
    BoardApp app = make_app();
    std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");
    mark_changed(app);
    const MonoTime first = clock_.now();
    clock_.advance(0.8);
    headless_.frame(app);
    clock_.advance(0.1);
    mark_changed(app);  // a change while the write runs
    finish_pending_save(app);
    EXPECT_EQ(app.dirty_since, first);  // the earlier change is unsaved again
    ASSERT_TRUE(app.save_failure);
    EXPECT_EQ(app.save_failure->error, "Directory not empty");
}

// Twenty rounds, each racing a long autosave of 2000 notes against a later save of one note. Even
// rounds save explicitly; odd rounds close. Either way the later board must be what lands, and the
// writer must be idle and the temporary file gone afterwards.
TEST_F(AppFrame, ASaveThatMustKnowItsResultWaitsForTheAutosaveInFlight) {
    // Each save ends with board.json of its own board: the autosave's older copy never
    // lands after a later save, whichever finishes writing first.
    for (int round = 0; round < 20; ++round) {
        BoardApp app = make_app();
        for (int i = 0; i < 2000; ++i) {
            app.board.items.push_back(testing::note_item(std::uint64_t(i + 1), "older"));
            app.board.items.back().pos = {1e6f, 1e6f};  // off the screen: a long write, little to paint
        }
        mark_changed(app);
        clock_.advance(0.8);
        // Starts the autosave of the 2000-note copy on the writer thread.
        headless_.frame(app);
        // The live board drops to one note reading "newer" while the older copy may still be
        // writing.
        app.board.items.resize(1);
        std::get<kind::Note>(app.board.items[0].kind).text = "newer";
        mark_changed(app);
        if (round % 2 == 0) {
            EXPECT_TRUE(save_board_with_status(app));
        } else {
            headless_.frame(app, close_request());
            EXPECT_TRUE(app.quitting);
        }
        EXPECT_FALSE(app.board_writer.busy());
        std::optional<Board> saved = saved_board();
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->items.size(), 1u);
        EXPECT_EQ(std::get<kind::Note>(saved->items[0].kind).text, "newer");
        EXPECT_FALSE(std::filesystem::exists(board_dir_ / "board.json.tmp"));
    }
}

TEST_F(AppFrame, ACloseWhoseSaveFailsKeepsTheWindowUntilTheNextRequest) {
    // The table covers a close whose save fails. A signal quits at once, recording the unsaved
    // close. A user's close is refused with a warning, and the next request quits, saving if the
    // obstacle is gone by then.
    struct Case {
        std::string name;
        bool signalled_first;   // the first request comes from a termination signal
        bool mended_between;    // the obstacle is gone before the second request
    };
    const std::vector<Case> cases = {
        {"asked twice", false, false},
        {"a signal does not wait", true, false},
        {"mended before the second request", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no board.json and the obstacle in place. The case's final
        // remove_all cleared the last one.
        std::filesystem::remove_all(board_dir_ / "board.json");
        std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");
        BoardApp app = make_app();
        app.board.items.push_back(testing::note_item(1));
        mark_changed(app);
        FrameInput first = close_request();
        first.close_signalled = c.signalled_first;
        // The close tries to save at once; no clock advance is needed for the attempt.
        headless_.frame(app, first);
        if (c.signalled_first) {
            EXPECT_TRUE(app.quitting);
            ASSERT_TRUE(app.unsaved_close);
            EXPECT_TRUE(app.unsaved_close->save_failed);
            EXPECT_EQ(app.unsaved_close->reason, "Directory not empty");
            std::filesystem::remove_all(board_dir_ / "board.json.tmp");
            continue;
        }
        EXPECT_FALSE(app.quitting);
        EXPECT_FALSE(app.unsaved_close);
        EXPECT_EQ(app.board.items.size(), 1u);
        EXPECT_TRUE(app.dirty_since);
        // The refused close leaves everything as it was and warns in the status bar, naming the
        // error and what a second close does.
        EXPECT_EQ(status_bar_warning(app),
                  std::optional<std::string>("Could not save: Directory not empty. Close again to quit without saving"));
        // It stays while the window does, however long.
        clock_.advance(60);
        headless_.frame(app);
        finish_pending_save(app);
        EXPECT_TRUE(status_bar_warning(app));

        if (c.mended_between) std::filesystem::remove_all(board_dir_ / "board.json.tmp");
        // The second request quits either way. A save that now works leaves no unsaved_close; a
        // failing one records folder, reason and save_failed.
        headless_.frame(app, close_request());
        EXPECT_TRUE(app.quitting);
        if (c.mended_between) {
            EXPECT_FALSE(app.unsaved_close);
            EXPECT_TRUE(saved_board());
        } else {
            ASSERT_TRUE(app.unsaved_close);
            EXPECT_EQ(app.unsaved_close->folder, board_dir_);
            EXPECT_EQ(app.unsaved_close->reason, "Directory not empty");
            EXPECT_TRUE(app.unsaved_close->save_failed);
        }
        std::filesystem::remove_all(board_dir_ / "board.json.tmp");
    }
}

TEST_F(AppFrame, AnAutosaveThatSucceedsAfterARefusedCloseTakesTheWarningAway) {
    std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");
    BoardApp app = make_app();
    mark_changed(app);
    headless_.frame(app, close_request());
    ASSERT_TRUE(app.close_refused);
    std::filesystem::remove_all(board_dir_ / "board.json.tmp");
    clock_.advance(0.8);
    headless_.frame(app);
    finish_pending_save(app);
    EXPECT_FALSE(app.close_refused);
    EXPECT_FALSE(status_bar_warning(app));
    EXPECT_TRUE(saved_board());
}

TEST_F(AppFrame, AClosingBoardThatIsNotSavedReportsOnlyChangesItDrops) {
    // A board that may not save, because another window holds it or board.json failed to parse,
    // quits on the first close request. Something is reported only when there were changes to
    // lose.
    struct Case {
        std::string name;
        bool held_elsewhere;  // else board.json could not be parsed
        bool changed;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"held elsewhere, changed", true, true, "the board is open in another window"},
        {"held elsewhere, unchanged", true, false, ""},
        {"failed to load, changed", false, true, "board.json could not be loaded ("},
        {"failed to load, unchanged", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(board_dir_ / "board.json");
        if (!c.held_elsewhere) testing::write_file(board_dir_ / "board.json", {'{', 'x'});
        // The holder lives in an optional for one iteration, so its lock is released when the case
        // ends.
        std::optional<BoardApp> holder;
        if (c.held_elsewhere) holder.emplace(board_app_new(board_dir_, clock_.clock()));
        BoardApp app = make_app();
        ASSERT_FALSE(app.may_save());
        if (c.changed) mark_changed(app);
        headless_.frame(app, close_request());
        EXPECT_TRUE(app.quitting);  // nothing a second request could change
        if (c.changed) {
            ASSERT_TRUE(app.unsaved_close);
            EXPECT_EQ(app.unsaved_close->folder, board_dir_);
            // rfind with position 0 checks that the reason starts with the expected text; the
            // load-failure reason goes on with the parser's error.
            EXPECT_EQ(app.unsaved_close->reason.rfind(c.reason, 0), 0u) << app.unsaved_close->reason;
            // save_failed stays false: the board was never allowed to save, which tells these
            // reports apart from a write that failed.
            EXPECT_FALSE(app.unsaved_close->save_failed);
        } else {
            EXPECT_FALSE(app.unsaved_close);
        }
    }
}

TEST_F(AppFrame, ABoardHeldElsewhereIsTakenOverOnceFreeAndUnchanged) {
    // A second window takes a held board over once the first window closes, only if board.json is
    // as the second window loaded it. An equal file or one still missing counts; a rewritten,
    // newly written or deleted file does not, and the second window stays unsaved.
    struct Case {
        std::string name;
        std::optional<std::string> at_load;   // board.json as the second window loads it
        std::optional<std::string> at_close;  // as the first window leaves it
        bool taken;
    };
    // An empty board serialised, and a different board with one note, as the two file contents the
    // cases choose between.
    const std::string one = *serialize_board(Board{});
    Board other_board;
    other_board.items.push_back(testing::note_item(9, "the first window's"));
    const std::string two = *serialize_board(other_board);
    const std::vector<Case> cases = {
        {"unchanged", one, one, true},
        {"still missing", std::nullopt, std::nullopt, true},
        {"rewritten", one, two, false},
        {"written where there was none", std::nullopt, one, false},
        {"deleted", one, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(board_dir_ / "board.json");
        if (c.at_load) testing::write_file(board_dir_ / "board.json", {c.at_load->begin(), c.at_load->end()});
        // The first window lives in an optional so reset() can close it partway through the case.
        std::optional<BoardApp> first(board_app_new(board_dir_, clock_.clock()));
        BoardApp second = make_app();
        ASSERT_FALSE(second.may_save());
        second.board.items.push_back(testing::note_item(1, "the second window's"));
        mark_changed(second);
        clock_.advance(0.8);
        // The autosave comes due while the first window holds the lock. It is refused, and the
        // warning shows.
        headless_.frame(second);  // tried while the first window still holds it
        EXPECT_FALSE(second.may_save());
        EXPECT_TRUE(status_bar_warning(second));

        // board.json as the first window leaves it, written just before that window closes.
        std::filesystem::remove_all(board_dir_ / "board.json");
        if (c.at_close) testing::write_file(board_dir_ / "board.json", {c.at_close->begin(), c.at_close->end()});
        first.reset();  // the first window closes
        clock_.advance(0.8);
        headless_.frame(second);
        finish_pending_save(second);
        // The next autosave tries the takeover. When it succeeds, the second window holds the
        // lock, so a third app cannot save; otherwise the file stays as the first window left it
        // and the edit stays unsaved.
        EXPECT_EQ(second.may_save(), c.taken);
        EXPECT_EQ(status_bar_warning(second).has_value(), !c.taken);
        const std::string now = testing::read_file(board_dir_ / "board.json");
        if (c.taken) {
            std::optional<Board> saved = saved_board();
            ASSERT_TRUE(saved);
            ASSERT_EQ(saved->items.size(), 1u);
            EXPECT_EQ(std::get<kind::Note>(saved->items[0].kind).text, "the second window's");
            EXPECT_FALSE(board_app_new(board_dir_, clock_.clock()).may_save());  // it holds the lock now
        } else {
            EXPECT_EQ(now, c.at_close.value_or(""));
            EXPECT_TRUE(second.dirty_since);
        }
    }
}

TEST_F(AppFrame, TheNoticesSayWhyTheBoardIsNotSaved) {
    // The load error is kept in board_load_error and built into the notice, between "board.json
    // could not be loaded (" and "), so this board is not saved".
    testing::write_file(board_dir_ / "board.json", {'{', 'x'});
    BoardApp app = make_app();
    const std::string notice = unsaved_board_notice(app);
    EXPECT_EQ(notice.rfind("board.json could not be loaded (", 0), 0u) << notice;
    EXPECT_NE(notice.find(app.board_load_error), std::string::npos);
    EXPECT_FALSE(app.board_load_error.empty());
    EXPECT_NE(notice.find("), so this board is not saved"), std::string::npos) << notice;
}

TEST_F(AppFrame, AFolderThatCannotBeWrittenSaysSoWhenItOpens) {
    testing::UnwritableFolder frozen(board_dir_);
    // When this environment offers no way to make the folder unwritable, the test is skipped
    // rather than failed.
    if (!frozen.ok()) GTEST_SKIP() << "no way to make a folder unwritable here";
    BoardApp app = make_app();
    ASSERT_TRUE(app.status);
    // An unwritable folder is reported as the board opens, with the reason the helper gives. The
    // same text stays in the status bar as a warning.
    EXPECT_EQ(app.status->text, "This board's folder cannot be written (" + frozen.reason() + "), so changes here are not saved");
    EXPECT_EQ(status_bar_warning(app), app.status->text);
}

// ---- the board switch -------------------------------------------------------------

class BoardSwitch : public AppFrame {
protected:
    // Calls open_board directly, outside a frame, with a fresh input, a 1280x800 screen, the
    // headless repaint and uploader, empty fonts and viewport_. viewport_ collects the commands
    // the switch sends, such as the new title.
    void switch_to(BoardApp& app, const std::filesystem::path& folder) {
        FrameInput input;
        UiFonts fonts;
        FrameContext frame{input, ScreenRect{{0, 0}, {1280, 800}}, headless_.repaint(), headless_.uploader, fonts, viewport_};
        open_board(app, frame, folder);
    }
    // Every field the switch resets set to something else, and every field it leaves
    // set too.
    BoardApp busy_app() {
        // Puts a non-default value in every field, both those the switch must reset and those it
        // must keep, so each check below can tell a reset from a field left alone.
        BoardApp app = make_app();
        // This file name is put into the images folder by the first switch test, so it survives
        // the prune as a used picture.
        app.board.items.push_back(testing::image_item(1, "00000000000000a1.png", {0, 0}, {5, 5}));
        app.board.items.push_back(testing::image_item(2, "", {0, 0}, {5, 5}));
        app.board.items[1].kind = kind::Note{"old text", 1};
        app.view_textures.emplace("00000000000000a1.png", texture_state::Pending{});
        app.view_images.emplace("00000000000000a1.png", RgbaImage(1, 1));
        app.thumbnails.emplace("/elsewhere/a.png", texture_state::Failed{"broken"});
        // A thumbnail still being made is let go with the board: its job is dropped.
        app.thumbnails.emplace("/elsewhere/b.png", texture_state::Pending{});
        app.selection = {1};
        app.undo_stack.push_back({});
        app.redo_stack.push_back({});
        app.gesture = gesture::Pan{};
        app.crop_item = 1;
        app.radial_menu = {true, {3, 4}};
        app.find_more = FindMore{};
        app.watch.watch_candidates["shot.png"] = WatchCandidate{10, clock_.now()};
        app.watch.watch_error = "gone";
        app.dirty_since = clock_.now();
        app.show_help = false;
        app.window_level_applied = true;
        app.boards_window.new_board_name = "next";
        app.text_edit.editing_item = 2;
        app.text_edit.note_edit = NoteEditState{kind::Note{"older text", 1}};
        app.text_edit.editor_rect = ScreenRect{{1, 1}, {2, 2}};
        app.search_bar.search_query = "oak";
        app.tags_window.tags_open = true;
        app.export_window.export_open = true;
        app.export_window.exporting = true;
        app.color_picker = true;
        app.boards_window.recent_boards = {"/r"};
        app.boards_window.watch_path_input = "/w";
        app.tags_window.new_tag_text = "tag";
        app.snap_guides = {SnapGuide{1, 2, 3, 4}};
        return app;
    }
    std::vector<ViewportCommand> viewport_;
};

TEST_F(BoardSwitch, ResetsExactlyTheBoardBoundState) {
    testing::put_png(board_dir_, "00000000000000a1.png", testing::solid_image(1, 1, {0, 0, 0, 255}));
    const std::string unused = store_png({9, 9, 9, 255});
    BoardApp app = busy_app();
    // The target folder does not exist yet; the switch must create it with its images folder.
    const std::filesystem::path next = dir_ / "second";
    switch_to(app, next);

    // The board being left was saved (with the committed edit) and pruned.
    std::optional<Board> left = saved_board();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->items.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images/00000000000000a1.png"));
    EXPECT_FALSE(std::filesystem::exists(board_dir_ / "images" / unused));

    EXPECT_TRUE(std::filesystem::is_directory(next / "images"));
    EXPECT_EQ(app.board_dir, next);
    EXPECT_TRUE(app.board.items.empty());
    // The generation rises from 0 to 1, so replies tagged for the old board no longer match.
    EXPECT_EQ(app.generation, 1u);
    EXPECT_TRUE(app.view_textures.empty());
    EXPECT_TRUE(app.view_images.empty());
    EXPECT_TRUE(app.selection.empty());
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_TRUE(app.redo_stack.empty());
    EXPECT_FALSE(gesture_in_progress(app.gesture));
    EXPECT_FALSE(app.crop_item);
    EXPECT_FALSE(app.radial_menu.open);
    EXPECT_FALSE(app.find_more);
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    EXPECT_FALSE(app.watch.watch_error);
    EXPECT_FALSE(app.dirty_since);
    EXPECT_TRUE(app.show_help);
    EXPECT_FALSE(app.window_level_applied);
    EXPECT_TRUE(app.boards_window.new_board_name.empty());
    EXPECT_FALSE(app.text_edit.editing_item);
    EXPECT_FALSE(app.text_edit.note_edit);
    EXPECT_FALSE(app.text_edit.editor_rect);
    // The only viewport command is the new window title, naming the board's full path.
    EXPECT_EQ(viewport_, (std::vector<ViewportCommand>{viewport::SetTitle{"Plume Deck \u2014 " + next.string()}}));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Opened second");
    const std::vector<std::filesystem::path> recent = load_recent_boards();
    ASSERT_FALSE(recent.empty());
    // The recent list gets the new board first, as its canonical path.
    EXPECT_EQ(recent.front(), std::filesystem::canonical(next));

    // Left as they were.
    EXPECT_EQ(app.search_bar.search_query, "oak");
    EXPECT_TRUE(app.tags_window.tags_open);
    EXPECT_TRUE(app.export_window.export_open);
    EXPECT_TRUE(app.export_window.exporting);
    EXPECT_TRUE(app.color_picker);
    EXPECT_EQ(app.boards_window.recent_boards, (std::vector<std::filesystem::path>{"/r"}));
    EXPECT_EQ(app.boards_window.watch_path_input, "/w");
    EXPECT_EQ(app.tags_window.new_tag_text, "tag");
    EXPECT_EQ(app.snap_guides.size(), 1u);
    // Thumbnails are not bound to a board: the failed one stays, while the Pending one was let go,
    // leaving exactly one.
    EXPECT_EQ(app.thumbnails.size(), 1u);
    EXPECT_TRUE(app.thumbnails.contains("/elsewhere/a.png"));
}

TEST_F(BoardSwitch, ASwitchWhoseSaveFailsKeepsTheBoard) {
    // The obstacle makes the save of the board being left fail. The switch is then refused, and
    // the app keeps its folder, generation, items, selection, undo history and dirty mark.
    std::filesystem::create_directories(board_dir_ / "board.json.tmp" / "x");
    BoardApp app = busy_app();
    switch_to(app, dir_ / "second");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Can't open " + (dir_ / "second").string() +
                                    ": this board's changes could not be saved (Directory not empty), so it stays open");
    // No folder is made for the target, no title is sent, and no lock is taken on it, as the fresh
    // app that may save there shows.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "second"));  // nothing made for a switch that did not happen
    EXPECT_EQ(app.board_dir, board_dir_);
    EXPECT_EQ(app.generation, 0u);
    EXPECT_EQ(app.board.items.size(), 2u);
    EXPECT_EQ(app.selection, (Selection{1}));
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.redo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);
    ASSERT_TRUE(app.save_failure);
    EXPECT_TRUE(app.may_save());
    EXPECT_TRUE(viewport_.empty());
    EXPECT_FALSE(saved_board());
    EXPECT_TRUE(board_app_new(dir_ / "second", clock_.clock()).may_save());  // never locked

    // The autosave keeps trying, and once it can the switch goes ahead.
    std::filesystem::remove_all(board_dir_ / "board.json.tmp");
    clock_.advance(0.8);
    headless_.frame(app);
    finish_pending_save(app);
    EXPECT_FALSE(app.dirty_since);
    switch_to(app, dir_ / "second");
    EXPECT_EQ(app.board_dir, dir_ / "second");
    EXPECT_EQ(app.status->text, "Opened second");
}

TEST_F(BoardSwitch, AFolderThatCannotBeCreatedChangesNothingButTheStatus) {
    // The target lies under a regular file, so its folder cannot be created ("Not a directory").
    // Only the status changes: the old board is not even saved, and its edit state stays.
    testing::write_file(dir_ / "file.txt", {'x'});
    BoardApp app = busy_app();
    const std::filesystem::path bad = dir_ / "file.txt" / "board";
    switch_to(app, bad);
    EXPECT_EQ(app.status->text, "Can't open " + bad.string() + ": Not a directory");
    EXPECT_EQ(app.board_dir, board_dir_);
    EXPECT_EQ(app.board.items.size(), 2u);
    EXPECT_EQ(app.generation, 0u);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_EQ(app.text_edit.editing_item, 2u);
    EXPECT_EQ(app.selection.size(), 1u);
    EXPECT_FALSE(saved_board());  // the old board stays open and unsaved
    EXPECT_TRUE(viewport_.empty());
}

TEST_F(BoardSwitch, LeavingABoardThatFailedToLoadNeitherWritesNorPrunesIt) {
    // "[[" does not parse, so the board being left may not save. The switch neither writes
    // board.json nor prunes keep.png, yet still goes ahead, and the new board may save.
    testing::write_file(board_dir_ / "board.json", {'[', '['});
    testing::put_png(board_dir_, "keep.png", testing::solid_image(1, 1, {0, 0, 0, 255}));
    BoardApp app = make_app();
    mark_changed(app);
    switch_to(app, dir_ / "second");
    EXPECT_EQ(testing::read_file(board_dir_ / "board.json"), "[[");
    EXPECT_TRUE(std::filesystem::exists(board_dir_ / "images/keep.png"));
    EXPECT_TRUE(app.may_save());
    EXPECT_EQ(app.status->text, "Opened second");
}

TEST_F(BoardSwitch, TheLockMovesWithTheOpenBoard) {
    // The lock moves with the open board. The old board is freed and the new one held, and
    // switching to the board already open keeps its lock.
    BoardApp app = make_app();
    const std::filesystem::path next = dir_ / "second";
    ASSERT_TRUE(ensure_images_folder(next));
    EXPECT_FALSE(board_app_new(board_dir_, clock_.clock()).may_save());
    switch_to(app, next);
    EXPECT_TRUE(app.may_save());
    EXPECT_TRUE(board_app_new(board_dir_, clock_.clock()).may_save());  // the board left is free
    EXPECT_FALSE(board_app_new(next, clock_.clock()).may_save());

    switch_to(app, next);  // the same board again keeps it
    EXPECT_TRUE(app.may_save());

    // Switching to a board another window has open opens it unsaved, and says so.
    BoardApp other = board_app_new(board_dir_, clock_.clock());
    switch_to(app, board_dir_);
    EXPECT_FALSE(app.may_save());
    EXPECT_EQ(app.status->text, "This board is open in another window, so changes here are not saved");
    EXPECT_TRUE(board_app_new(next, clock_.clock()).may_save());
}

// ---- replies ------------------------------------------------------------------------

TEST_F(AppFrame, PaletteRepliesOfAnEarlierBoardAreDropped) {
    // Palette replies are matched by generation and item id. A stale generation or a vanished item
    // is dropped silently, errors included, and an empty colour list adds nothing. Only a current
    // error is shown.
    BoardApp app = make_app();
    app.board.items.push_back(testing::image_item(4, "a.png", {10, 20}, {300, 200}));
    app.board.next_id = 5;
    app.generation = 3;
    // Wraps a palette result in a reply tagged with (generation, item) and queues it for the next
    // frame.
    const auto send = [&](std::uint64_t generation, std::uint64_t item, PaletteResult result) {
        app.palette_channel.sender().send(testing::job_reply(PaletteReply{ReplyTag{generation, item}, std::move(result)}));
    };
    const std::vector<Rgb> six(6, Rgb{10, 20, 30});
    send(2, 4, six);                      // stale
    send(3, 99, six);                     // its source is gone
    send(3, 4, std::vector<Rgb>{});       // nothing opaque enough
    send(2, 4, Error{"stale failure"});   // stale errors say nothing
    // None of the four replies may add an item, set a status or push an undo step.
    headless_.frame(app);
    EXPECT_EQ(app.board.items.size(), 1u);
    EXPECT_FALSE(app.status);
    EXPECT_TRUE(app.undo_stack.empty());

    send(3, 4, Error{"broken file"});
    headless_.frame(app);
    EXPECT_EQ(app.status->text, "Color extraction failed: broken file");
}

TEST_F(AppFrame, PalettesOfOneFrameShareOneUndoStepAndEndSelectedTogether) {
    // Palettes arriving in the same frame form one undo step with one entry each, and together
    // replace the selection. Each palette sits under its source, as wide as it, and as high as the
    // width divided by the colour count: 300/6 = 50 and 100/4 = 25.
    BoardApp app = make_app();
    app.board.items.push_back(testing::image_item(4, "a.png", {10, 20}, {300, 200}));
    app.board.items.push_back(testing::image_item(5, "b.png", {0, 0}, {100, 100}));
    app.board.next_id = 6;
    app.selection = {4, 5};
    app.palette_channel.sender().send(testing::job_reply(PaletteReply{ReplyTag{0, 4}, std::vector<Rgb>(6, Rgb{1, 1, 1})}));
    app.palette_channel.sender().send(testing::job_reply(PaletteReply{ReplyTag{0, 5}, std::vector<Rgb>(4, Rgb{2, 2, 2})}));
    headless_.frame(app);
    ASSERT_EQ(app.board.items.size(), 4u);
    const Item& first = app.board.items[2];
    EXPECT_EQ(first.id, 6u);
    // The 300-wide picture's palette starts 7.5 below the picture's bottom: 20 + 200 + 7.5 =
    // 227.5.
    EXPECT_EQ(first.pos, (Vec2{10, 20 + 200 + 7.5f}));
    EXPECT_EQ(first.size, (Vec2{300, 50}));
    EXPECT_EQ(std::get<kind::Palette>(first.kind).colors.size(), 6u);
    EXPECT_EQ(app.board.items[3].size, (Vec2{100, 25}));
    // Ids 6 and 7 go to the two palettes, in the order their replies arrived, and next_id moves on
    // to 8.
    EXPECT_EQ(app.board.next_id, 8u);
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.undo_stack[0].size(), 2u);
    EXPECT_EQ(app.selection, (Selection{6, 7}));
    EXPECT_TRUE(app.dirty_since);

    // A palette in a later frame is a second undo step, and the selection becomes only the new
    // item 8.
    app.palette_channel.sender().send(testing::job_reply(PaletteReply{ReplyTag{0, 4}, std::vector<Rgb>(1, Rgb{3, 3, 3})}));
    headless_.frame(app);
    EXPECT_EQ(app.undo_stack.size(), 2u);
    EXPECT_EQ(app.selection, (Selection{8}));
}

TEST_F(AppFrame, LibraryRepliesCountOnlyForTheOpenWindowsRequest) {
    // Library scan replies count only while the Find more window is open, for the current
    // generation and for the window's source item. Results replace Scanning, and a later error
    // replaces results with Failed.
    BoardApp app = make_app();
    app.generation = 2;
    const auto send = [&](std::uint64_t generation, std::uint64_t item, LibraryScanResult result) {
        app.library_channel.sender().send(testing::job_reply(LibraryScanReply{ReplyTag{generation, item}, std::move(result)}));
    };
    const auto scan = [](std::string board) {
        LibraryScan s;
        s.matches.push_back(SimilarMatch{board, board + "/images/x.png", 0.5f, 0.25f});
        return s;
    };
    // The window is closed, so the reply is dropped and does not open it.
    send(2, 9, scan("/no-window"));  // the window is closed
    headless_.frame(app);
    EXPECT_FALSE(app.find_more);

    app.find_more = FindMore{};
    app.find_more->source_item = 9;
    // One stale generation and one other item: both dropped, and the fresh window stays Scanning.
    send(1, 9, scan("/old-board"));
    send(2, 8, scan("/other-item"));
    headless_.frame(app);
    EXPECT_TRUE(std::holds_alternative<find_more_state::Scanning>(app.find_more->results));

    send(2, 9, scan("/this"));
    headless_.frame(app);
    const auto* results = std::get_if<find_more_state::Results>(&app.find_more->results);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->matches.size(), 1u);
    EXPECT_EQ(results->matches[0].board_folder, "/this");

    // An error for the right request turns the shown results into Failed, carrying the error text.
    send(2, 9, Error{"cannot decode"});
    headless_.frame(app);
    const auto* failed = std::get_if<find_more_state::Failed>(&app.find_more->results);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, "cannot decode");
}

TEST_F(AppFrame, AtMostOneExportReplyIsTakenInPerFrame) {
    // Each frame takes in at most one export reply. The second queued reply waits for the next
    // frame, and a third frame with the channel empty changes nothing.
    BoardApp app = make_app();
    app.export_window.exporting = true;
    app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{std::filesystem::path("/out/1.png")}));
    app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{Error{"disk full"}}));
    headless_.frame(app);
    EXPECT_FALSE(app.export_window.exporting);
    EXPECT_EQ(app.status->text, "Exported /out/1.png");
    // exporting is set again by hand so the queued failure has an export to report on.
    app.export_window.exporting = true;
    headless_.frame(app);
    EXPECT_FALSE(app.export_window.exporting);
    EXPECT_EQ(app.status->text, "Export failed: disk full");
    headless_.frame(app);
    EXPECT_EQ(app.status->text, "Export failed: disk full");
}

TEST_F(AppFrame, AnExportRunsOnItsOwnThreadAndReportsBack) {
    // start_export closes the window, marks the export running and the board changed, and says so.
    // The export then runs on its own thread while frames go on, until its reply clears exporting.
    BoardApp app = make_app();
    testing::put_png(board_dir_, "a.png", testing::solid_image(8, 8, {200, 10, 10, 255}));
    app.board.items.push_back(testing::image_item(1, "a.png", {0, 0}, {8, 8}));
    app.export_window.export_open = true;
    start_export(app);
    EXPECT_TRUE(app.export_window.exporting);
    EXPECT_FALSE(app.export_window.export_open);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_EQ(app.status->text, "Exporting\u2026");
    ASSERT_TRUE(headless_.frames_until(app, [&] { return !app.export_window.exporting; }));
    ASSERT_EQ(app.status->text.rfind("Exported ", 0), 0u) << app.status->text;
    // Drops "Exported " (9 characters) from the status to get the written path, which must lie in
    // the board's exports folder.
    const std::filesystem::path written(app.status->text.substr(9));
    EXPECT_EQ(written.parent_path(), board_dir_ / "exports");
    EXPECT_TRUE(std::filesystem::exists(written));
}

TEST_F(AppFrame, ThumbnailsArePremultipliedAndUploadedWithoutMipmaps) {
    // Thumbnail pixels are premultiplied before upload: 200·128/255 ≈ 100, 100·128/255 ≈ 50 and
    // 50·128/255 ≈ 25, with alpha 128 kept. The upload asks for no mipmaps.
    BoardApp app = make_app();
    app.thumbnails.emplace("/b/images/x.png", texture_state::Pending{});
    app.thumbnail_channel.sender().send(testing::job_reply(ThumbnailReply{"/b/images/x.png", testing::solid_image(2, 2, {200, 100, 50, 128})}));
    // A failed reply for a path with no Pending entry still records the failure under that path,
    // and it makes no upload.
    app.thumbnail_channel.sender().send(testing::job_reply(ThumbnailReply{"/b/images/y.png", Error{"broken"}}));
    headless_.frame(app);
    ASSERT_EQ(headless_.uploader.uploads.size(), 1u);
    EXPECT_FALSE(headless_.uploader.uploads[0].mipmaps);
    EXPECT_EQ(headless_.uploader.uploads[0].first_pixel, (std::vector<std::uint8_t>{100, 50, 25, 128}));
    EXPECT_NE(loaded_texture(app.thumbnails.at("/b/images/x.png")), nullptr);
    EXPECT_EQ(*failure_text(app.thumbnails.at("/b/images/y.png")), "broken");
}

// ---- hosted windows and bars ------------------------------------------------------------

TEST_F(AppFrame, TheTagsWindowClosesWhenNothingIsSelected) {
    // The Tags window stays open while something is selected and closes in the first frame with an
    // empty selection.
    BoardApp app = make_app();
    app.tags_window.tags_open = true;
    app.selection = {1};
    headless_.frame(app);
    EXPECT_TRUE(app.tags_window.tags_open);
    app.selection.clear();
    headless_.frame(app);
    EXPECT_FALSE(app.tags_window.tags_open);
}

TEST_F(AppFrame, AWatchedFolderAsksForAFrameEveryPollInterval) {
    // Without a watched folder an idle frame asks for no repaint. With one it asks for a frame 1.5
    // s on, to poll the folder.
    BoardApp app = make_app();
    EXPECT_FALSE(headless_.frame(app).repaint);
    app.board.watch = WatchFolder{};
    EXPECT_EQ(headless_.frame(app).repaint, clock_.now() + seconds(1.5));
}

TEST(AlignToolbar, ShowsForTwoMovableItemsWithNothingElseGoingOn) {
    // The align toolbar needs two or more selected items, none locked or pinned, and no gesture,
    // crop or text edit in progress. Each line below breaks one condition from the showing state.
    BoardApp app;
    for (std::uint64_t id = 1; id <= 3; ++id) app.board.items.push_back(testing::image_item(id, "", {}, {1, 1}));
    app.board.items[2].locked = true;
    app.selection = {1, 3};
    EXPECT_FALSE(align_toolbar_visible(app));  // one of the two is locked
    app.selection = {1, 2};
    EXPECT_TRUE(align_toolbar_visible(app));
    app.gesture = gesture::Pan{};
    EXPECT_FALSE(align_toolbar_visible(app));
    app.gesture = gesture::None{};
    app.crop_item = 1;
    EXPECT_FALSE(align_toolbar_visible(app));
    app.crop_item.reset();
    app.text_edit.editing_item = 2;
    EXPECT_FALSE(align_toolbar_visible(app));
    app.text_edit.editing_item.reset();
    app.board.items[1].pinned = PinnedRect{};
    EXPECT_FALSE(align_toolbar_visible(app));
}

TEST(ExportWindow, NamesWhatWouldBeExported) {
    // With nothing selected every image counts; with a selection only the selected ones, by count.
    BoardApp app;
    for (std::uint64_t id = 1; id <= 5; ++id) app.board.items.push_back(testing::image_item(id, "", {}, {1, 1}));
    EXPECT_EQ(export_subject_text(app), "all 5 images");
    app.selection = {2, 4};
    EXPECT_EQ(export_subject_text(app), "2 selected image(s)");
}

TEST(CloneSelectedItems, CopiesWholeItemsInBoardOrder) {
    // Copies follow board order (5, 9, 1), not the order the ids are listed in. Id 42 matches no
    // item and is skipped. Each copy is the whole item, tags and kind included.
    std::vector<Item> items;
    for (std::uint64_t id : {5, 3, 9, 1}) items.push_back(testing::image_item(id, "", {}, {1, 1}));
    items[2].tags = {"oak"};
    items[2].kind = kind::Palette{{Rgb{1, 2, 3}}};
    const std::vector<Item> copies = clone_selected_items(items, Selection{1, 9, 5, 42});
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].id, 5u);
    EXPECT_EQ(copies[1], items[2]);
    EXPECT_EQ(copies[2].id, 1u);
}

}  // namespace
}  // namespace plume
