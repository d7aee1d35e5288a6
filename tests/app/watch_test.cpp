// The watched folder, with a clock the test moves and a real folder on disk: what is
// listed, when a file counts as finished, and where its image lands on the board.
#include <gtest/gtest.h>

#include <cmath>

#include "app/watch/watch.h"
#include "board/board_folder.h"
#include "headless.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height) {
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(width, height, {90, 140, 200, 255}));
    EXPECT_TRUE(png) << png.error();
    return png ? *png : std::vector<std::uint8_t>{};
}

std::vector<std::string> names_of(const std::vector<WatchEntry>& entries) {
    std::vector<std::string> names;
    for (const WatchEntry& e : entries) names.push_back(e.name);
    return names;
}

class WatchedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        folder_ = dir_ / "Screenshots";
        fs::create_directories(folder_);
    }
    BoardApp make_app() { return board_app_new(board_dir_, clock_.clock()); }
    // One frame 1.5 s after the last: the folder is listed in it.
    void listing(BoardApp& app) {
        clock_.advance(kWatchPollSeconds);
        headless_.frame(app);
    }
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) { testing::write_file(folder_ / name, bytes); }
    std::vector<const Item*> images(const BoardApp& app) const {
        std::vector<const Item*> found;
        for (const Item& item : app.board.items) {
            if (std::holds_alternative<kind::Image>(item.kind)) found.push_back(&item);
        }
        return found;
    }
    const Item* frame_item(const BoardApp& app) const {
        return app.board.watch && app.board.watch->frame ? find_item(app.board, *app.board.watch->frame) : nullptr;
    }

    TempDir dir_;
    fs::path board_dir_;
    fs::path folder_;
    FakeClock clock_;
    Headless headless_{clock_};
};

// ---- listing ------------------------------------------------------------------------

TEST_F(WatchedFolder, ListsOnlyPlainImageFilesWhateverTheirLetterCase) {
    put("shot.PNG", {1});
    put("b.JpEg", {1});
    put("c.jfif", {1});
    put(".hidden.png", {1});
    put("notes.txt", {1});
    put("photo.tiff", {1});
    put("noextension", {1});
    put("trailing.", {1});
    fs::create_directories(folder_ / "pics.png");
    fs::create_symlink(folder_ / "shot.PNG", folder_ / "link.png");
    Result<std::vector<WatchEntry>> listed = list_image_files(folder_);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names = names_of(*listed);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.JpEg", "c.jfif", "shot.PNG"}));
}

TEST_F(WatchedFolder, ListsOldestFirstAndKeepsListingOrderForEqualTimes) {
    put("new.png", {1, 2, 3});
    put("old.png", {1});
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder_ / "old.png", now - std::chrono::hours(2));
    fs::last_write_time(folder_ / "new.png", now - std::chrono::hours(1));
    Result<std::vector<WatchEntry>> listed = list_image_files(folder_);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"old.png", "new.png"}));
    EXPECT_EQ((*listed)[1].size, 3u);

    std::vector<WatchEntry> tied = {{"b", 0, 5}, {"a", 0, 5}, {"c", 0, 1}};
    sort_watch_listing(tied);
    EXPECT_EQ(names_of(tied), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(WatchedFolder, AFolderThatCannotBeListedIsAnErrorAndDoesNotStartAWatch) {
    EXPECT_FALSE(list_image_files(dir_ / "missing"));
    BoardApp app = make_app();
    start_watching_folder(app, dir_ / "missing");
    EXPECT_FALSE(app.board.watch);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text.rfind("Can't watch " + (dir_ / "missing").string() + ": ", 0), 0u) << app.status->text;
}

// ---- polling ------------------------------------------------------------------------

TEST_F(WatchedFolder, ANewFileIsImportedByTheSecondListingAfterItStopsGrowing) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    ASSERT_TRUE(app.board.watch);
    EXPECT_EQ(app.status->text, "Watching Screenshots \u00b7 new images will appear here");

    std::vector<std::uint8_t> bytes = png_bytes(640, 480);
    std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    put("shot.png", half);
    clock_.advance(1.0);
    headless_.frame(app);  // too soon after start: nothing is listed
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    clock_.advance(0.5);
    headless_.frame(app);  // first listing: a candidate
    ASSERT_EQ(app.watch.watch_candidates.count("shot.png"), 1u);
    put("shot.png", bytes);  // still being written
    listing(app);            // the size changed: it waits again
    EXPECT_TRUE(images(app).empty());
    EXPECT_EQ(app.watch.watch_candidates.at("shot.png").size, bytes.size());
    listing(app);  // unchanged since the last listing: imported
    ASSERT_EQ(images(app).size(), 1u);
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    EXPECT_EQ(app.status->text, "Added shot.png from Screenshots");
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);

    // On an empty board the frame is at (0, 0) and the image at (24, 58), 320 high.
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::get<kind::Frame>(frame->kind).title, "Watching: Screenshots");
    EXPECT_EQ(frame->pos, (Vec2{0, 0}));
    EXPECT_NEAR(frame->size.x, 474.67f, 0.01f);
    EXPECT_EQ(frame->size.y, 402.0f);
    const Item* image = images(app)[0];
    EXPECT_EQ(image->pos, (Vec2{24, 58}));
    EXPECT_NEAR(image->size.x, 426.67f, 0.01f);
    EXPECT_EQ(image->size.y, 320.0f);
    EXPECT_TRUE(fs::exists(board_dir_ / "images" / image->file));

    listing(app);  // seen: never again
    EXPECT_EQ(images(app).size(), 1u);
}

TEST_F(WatchedFolder, AnEmptyFileWaitsUntilItHasContent) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    put("empty.png", {});
    for (int i = 0; i < 3; ++i) listing(app);
    EXPECT_TRUE(images(app).empty());
    put("empty.png", png_bytes(4, 4));
    listing(app);
    EXPECT_TRUE(images(app).empty());
    listing(app);
    EXPECT_EQ(images(app).size(), 1u);
}

TEST_F(WatchedFolder, AFileThatCannotBeImportedIsReportedAndNeverTriedAgain) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    put("broken.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    listing(app);
    listing(app);
    EXPECT_TRUE(images(app).empty());
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text.rfind("Can't import broken.png: ", 0), 0u) << app.status->text;
    EXPECT_EQ(app.board.watch->seen, (std::vector<std::string>{"broken.png"}));
    EXPECT_TRUE(app.undo_stack.empty());
    set_status(app, "something else");
    listing(app);
    EXPECT_EQ(app.status->text, "something else");
}

TEST_F(WatchedFolder, AFolderThatVanishesIsReportedUntilItComesBack) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    fs::remove_all(folder_);
    listing(app);
    EXPECT_TRUE(app.watch.watch_error);
    EXPECT_TRUE(app.board.watch);
    fs::create_directories(folder_);
    listing(app);
    EXPECT_FALSE(app.watch.watch_error);
}

TEST_F(WatchedFolder, FilesAlreadyThereAreSkippedUntilAddedOldestFirst) {
    put("second.png", png_bytes(320, 320));
    put("first.png", png_bytes(640, 320));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder_ / "first.png", now - std::chrono::hours(2));
    fs::last_write_time(folder_ / "second.png", now - std::chrono::hours(1));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    EXPECT_EQ(app.board.watch->skipped, (std::vector<std::string>{"first.png", "second.png"}));
    listing(app);
    listing(app);
    EXPECT_TRUE(images(app).empty());

    import_files_already_there(app);
    EXPECT_TRUE(app.board.watch->skipped.empty());
    ASSERT_EQ(images(app).size(), 2u);
    EXPECT_EQ(images(app)[0]->size.x, 640.0f);  // the older one first
    EXPECT_EQ(images(app)[1]->pos, (Vec2{24 + 660, 58}));
    EXPECT_EQ(app.status->text, "Added 2 images from Screenshots");
    EXPECT_EQ(app.undo_stack.size(), 1u);  // one step for the call
    EXPECT_EQ(app.board.watch->seen, (std::vector<std::string>{"first.png", "second.png"}));
}

// ---- placement ----------------------------------------------------------------------

TEST_F(WatchedFolder, RowsWrapAt1600AndTheFrameGrowsToHoldThem) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) put(name, png_bytes(640, 320));
    BoardApp app = make_app();
    app.board.watch = WatchFolder{folder_, {}, {}, std::nullopt, {}};
    import_new_watched_files(app, std::vector<std::string>{"a.png", "b.png", "c.png"});
    std::vector<const Item*> placed = images(app);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0]->pos, (Vec2{24, 58}));
    EXPECT_EQ(placed[1]->pos, (Vec2{24 + 660, 58}));
    EXPECT_EQ(placed[2]->pos, (Vec2{24, 58 + 340}));  // 1320 + 640 would pass 1600
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size, (Vec2{684 + 640 + 24, 398 + 320 + 24}));

    // An image wider than a row sits alone in one.
    put("wide.png", png_bytes(2000, 200));
    import_new_watched_files(app, std::vector<std::string>{"wide.png", "d.png"});
    placed = images(app);
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_EQ(placed[3]->pos, (Vec2{24, 58 + 680}));
    EXPECT_EQ(placed[3]->size, (Vec2{3200, 320}));
    EXPECT_EQ(placed[4]->pos, (Vec2{24, 58 + 1020}));
}

TEST_F(WatchedFolder, ADeletedWatchFrameIsMadeAgainRightOfEveryItem) {
    put("a.png", png_bytes(320, 320));
    put("b.png", png_bytes(320, 320));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_new_watched_files(app, std::vector<std::string>{"a.png"});
    const std::uint64_t first_frame = *app.board.watch->frame;
    std::erase_if(app.board.items, [&](const Item& item) { return item.id == first_frame; });
    app.board.items.push_back(testing::note_item(app.board.next_id++));
    app.board.items.back().pos = {1000, -50};

    import_new_watched_files(app, std::vector<std::string>{"b.png"});
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->id, first_frame);
    EXPECT_EQ(frame->pos, (Vec2{1000 + 260 + 80, -50}));
    EXPECT_EQ(images(app).back()->pos, (Vec2{1340 + 24, -50 + 58}));
    EXPECT_EQ(app.status->text, "Added b.png from Screenshots");
}

TEST_F(WatchedFolder, AFailedFileInABatchLeavesTheOtherToBeReported) {
    put("bad.png", {'x', 'y'});
    put("good.png", png_bytes(8, 8));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_new_watched_files(app, std::vector<std::string>{"bad.png", "good.png"});
    EXPECT_EQ(images(app).size(), 1u);
    EXPECT_EQ(app.status->text, "Added good.png from Screenshots");
}

TEST_F(WatchedFolder, StopWatchingKeepsTheFrameAndTakesNoUndoStep) {
    put("a.png", png_bytes(8, 8));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_new_watched_files(app, std::vector<std::string>{"a.png"});
    const std::size_t items = app.board.items.size();
    const std::size_t undo_steps = app.undo_stack.size();
    app.watch.watch_candidates["x.png"] = WatchCandidate{1, clock_.now()};
    app.watch.watch_error = "gone";
    app.dirty_since.reset();
    stop_watching(app);
    EXPECT_FALSE(app.board.watch);
    EXPECT_EQ(app.board.items.size(), items);
    EXPECT_EQ(app.undo_stack.size(), undo_steps);
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    EXPECT_FALSE(app.watch.watch_error);
    EXPECT_TRUE(app.dirty_since);
}

TEST_F(WatchedFolder, TheWatchResumesFromBoardJson) {
    BoardApp first = make_app();
    start_watching_folder(first, folder_);
    ASSERT_TRUE(save_board_json(board_dir_, first.board));
    put("later.png", png_bytes(8, 8));
    BoardApp app = make_app();
    ASSERT_TRUE(app.board.watch);
    listing(app);
    listing(app);
    EXPECT_EQ(images(app).size(), 1u);
}

}  // namespace
}  // namespace plume
