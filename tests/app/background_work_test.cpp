// What the application does with background work around a close and a board switch,
// run headless: the user's work is waited for, the board left's views are let go, and
// work under way keeps saying so in the status line.
#include <gtest/gtest.h>

#include "app/core/board_switch.h"
#include "app/core/saving.h"
#include "app/jobs/app_jobs.h"
#include "app/watch/watch.h"
#include "board/board_folder.h"
#include "headless.h"
#include "image/codec.h"
#include "support/job_replies.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

class BackgroundWork : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_)); }
    BoardApp make_app() { return board_app_new(board_dir_, clock_.clock()); }
    static FrameInput close_request(bool signalled = false) {
        FrameInput input;
        input.close_requested = true;
        input.close_signalled = signalled;
        return input;
    }
    void switch_to(BoardApp& app, const fs::path& folder) {
        app.switch_pending = folder;
        headless_.frame(app);
    }
    std::string status(const BoardApp& app) const { return app.status ? app.status->text : "(none)"; }

    TempDir dir_;
    fs::path board_dir_;
    FakeClock clock_;
    Headless headless_{clock_};
};

// A close asked for while the user's work runs stays open, says what it waits for,
// and closes in the frame that takes the work's reply in. A termination signal asks a
// running export to stop first.
TEST_F(BackgroundWork, ACloseWaitsForTheExportAndTheImportsUnderWay) {
    struct Case {
        const char* name;
        JobKind kind;
        bool signalled;
        const char* waiting;
    };
    const Case cases[] = {
        {"export", JobKind::Export, false, "Finishing the export\u2026"},
        {"export, signalled", JobKind::Export, true, "Finishing the export\u2026"},
        {"watch import", JobKind::WatchImport, false, "Finishing the import\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardApp app = make_app();
        bool cancelled = false;
        app.export_window.cancel_export = [&] { cancelled = true; };
        if (c.kind == JobKind::Export) app.export_window.exporting = true;
        app.jobs_in_hand.started(c.kind);
        headless_.frame(app, close_request(c.signalled));
        EXPECT_FALSE(app.quitting) << "the close waits for the " << c.name;
        EXPECT_EQ(standing_status(app), std::optional<std::string>(c.waiting));
        EXPECT_EQ(cancelled, c.signalled);
        headless_.frame(app);
        EXPECT_FALSE(app.quitting) << "and goes on waiting in later frames";

        if (c.kind == JobKind::Export) {
            app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{fs::path("/out/x.png")}));
        } else {
            app.watch.importing = true;
            app.watch.jobs_generation = app.generation;
            app.watch.import_channel.sender().send(testing::job_reply(WatchImportReply{}));
            app.board.watch = WatchFolder{};
            app.watch.jobs_folder = app.board.watch->path;
        }
        headless_.frame(app);
        EXPECT_TRUE(app.quitting) << "the frame that takes the reply in closes";
        EXPECT_EQ(app.jobs_in_hand.close_waits_for(), std::nullopt);
    }
}

// "Add the 4 already there", then a close at once: the close waits for the import, and
// the saved board holds the four pictures with nothing left offered.
TEST_F(BackgroundWork, FilesAddedJustBeforeACloseAreOnTheSavedBoard) {
    const fs::path shots = dir_ / "shots";
    fs::create_directories(shots);
    for (int i = 0; i < 4; ++i) {
        Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(4, 4, {std::uint8_t(i), 2, 3, 255}));
        ASSERT_TRUE(png);
        testing::write_file(shots / ("old" + std::to_string(i) + ".png"), *png);
    }
    BoardApp app = make_app();
    start_watching_folder(app, shots);
    ASSERT_EQ(app.board.watch->skipped.size(), 4u);
    import_files_already_there(app);
    headless_.frame(app, close_request());
    const testing::Waited closed = headless_.wait_for_frames(app, "the close", [&](std::string& seen) {
        seen = "quitting " + std::to_string(app.quitting) + ", status " + status(app);
        return app.quitting;
    });
    ASSERT_TRUE(closed) << closed.message();
    const LoadedBoard saved = load_board(board_dir_);
    ASSERT_EQ(saved.outcome, LoadOutcome::Loaded);
    ASSERT_TRUE(saved.board.watch);
    EXPECT_TRUE(saved.board.watch->skipped.empty());
    EXPECT_EQ(saved.board.watch->seen.size(), 4u);
    const auto images = std::count_if(saved.board.items.begin(), saved.board.items.end(),
                                      [](const Item& i) { return std::holds_alternative<kind::Image>(i.kind); });
    EXPECT_EQ(images, 4);
}

// A switch asked for while files are being imported into the open board waits for
// them; the export, which is not tied to the board, does not hold it up.
TEST_F(BackgroundWork, ASwitchWaitsForImportsIntoTheBoardLeftButNotForTheExport) {
    const fs::path next = dir_ / "next";
    BoardApp app = make_app();
    app.export_window.exporting = true;
    app.jobs_in_hand.started(JobKind::Export);
    app.jobs_in_hand.started(JobKind::FileImport);
    switch_to(app, next);
    EXPECT_EQ(app.board_dir, board_dir_) << "the switch waits for the import";
    EXPECT_EQ(standing_status(app), std::optional<std::string>("Finishing the import\u2026"));

    app.jobs_in_hand.ended(JobKind::FileImport);
    headless_.frame(app);
    EXPECT_EQ(app.board_dir, next);
    EXPECT_FALSE(app.switch_pending);
    EXPECT_EQ(app.jobs_in_hand.of(JobKind::Export), 1u) << "the export runs on";
    app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{fs::path("/out/x.png")}, 0));
    headless_.frame(app);
    EXPECT_EQ(status(app), "Exported /out/x.png") << "an export reply counts on any board";
}

// Views of the board left that arrive after the switch are not uploaded into the new
// board's cache; the new board's own are.
TEST_F(BackgroundWork, ViewRepliesOfTheBoardLeftAreDropped) {
    BoardApp app = make_app();
    switch_to(app, dir_ / "next");
    ASSERT_EQ(app.generation, 1u);
    const auto view = [](const char* key) {
        ViewImage image;
        image.view = testing::solid_image(2, 2, {1, 2, 3, 255});
        return ViewImageReply{key, key, ViewImageResult(std::move(image)), nullptr, std::nullopt};
    };
    app.view_image_channel.sender().send(testing::job_reply(view("old.png"), 0));
    app.view_image_channel.sender().send(testing::job_reply(view("new.png"), 1));
    headless_.frame(app);
    EXPECT_FALSE(app.view_textures.contains("old.png"));
    EXPECT_TRUE(app.view_textures.contains("new.png"));
}

// The status line keeps saying "Exporting…" after the message has had its time, until
// the export's reply is taken in.
TEST_F(BackgroundWork, AnExportSaysSoUntilItsReplyIsTakenIn) {
    BoardApp app = make_app();
    app.export_window.exporting = true;
    app.jobs_in_hand.started(JobKind::Export);
    set_status(app, "Exporting\u2026");
    clock_.advance(10.0);
    headless_.frame(app);
    EXPECT_FALSE(app.status) << "the message itself has faded";
    EXPECT_EQ(standing_status(app), std::optional<std::string>("Exporting\u2026"));
    app.export_window.export_channel.sender().send(testing::job_reply(ExportResult{Error{"disk full"}}));
    headless_.frame(app);
    EXPECT_EQ(status(app), "Export failed: disk full");
    EXPECT_EQ(standing_status(app), std::nullopt);
}

}  // namespace
}  // namespace plume
