// The watched folder, with a clock the test moves and a real folder on disk: what is
// listed, when a file counts as finished (or still being written), and where its
// image lands on the board. The folder's jobs run for real; each step waits for them.
#include <gtest/gtest.h>

#include <cmath>

#include "app/watch/watch.h"
#include "board/board_folder.h"
#include "headless.h"
#include "support/image_encoders.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// Encodes a solid picture of the given size as PNG; if encoding fails the test is marked failed
// and an empty byte vector comes back, so later steps see an empty file rather than crash.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height) {
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(width, height, {90, 140, 200, 255}));
    EXPECT_TRUE(png) << png.error();
    return png ? *png : std::vector<std::uint8_t>{};
}

// A picture in each format whose decoder tells a file cut short, under a watched name.
struct WrittenFile {
    const char* name;
    std::vector<std::uint8_t> bytes;
};
// Gives one file per format, each with a name the watch lists and bytes that the first_part cut
// leaves unfinished.
std::vector<WrittenFile> files_of_every_telling_format() {
    // Large enough that the first part holds the header and some of the picture.
    const RgbaImage picture = testing::gradient_image(480, 320, false);
    // Each pixel gets v = 60 * ((x / 4 + y) % 4), so v is only ever 0, 60, 120 or 180 and the
    // picture has four colours. For example, x = 9, y = 2 gives 9 / 4 = 2, then (2 + 2) % 4 = 0,
    // so v = 0.
    RgbaImage striped(240, 160);  // four colours: a GIF's palette holds them
    for (std::uint32_t y = 0; y < striped.height; ++y) {
        for (std::uint32_t x = 0; x < striped.width; ++x) {
            const std::uint8_t v = std::uint8_t(60 * ((x / 4 + y) % 4));
            std::uint8_t* p = striped.at(x, y);
            p[0] = v, p[1] = std::uint8_t(255 - v), p[2] = 90, p[3] = 255;
        }
    }
    // The PNG encode is dereferenced without a check, so a failed encode would stop the test here.
    return {{"render.jpg", testing::jpeg_bytes(picture, 90)},
            {"progressive.jpeg", testing::progressive_jpeg_bytes(picture)},
            {"render.png", *encode_png(picture)},
            {"render.gif", testing::gif_bytes({striped})},
            {"render.webp", testing::webp_lossy_bytes(picture)}};
}

// Keeps the first two fifths of the bytes, using integer division: a 1000-byte file keeps 400
// bytes and a 7-byte file keeps 2.
std::vector<std::uint8_t> first_part(const std::vector<std::uint8_t>& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 5));
}

// Keeps the entries' order, so tests that check listing order can compare the names directly.
std::vector<std::string> names_of(const std::vector<WatchEntry>& entries) {
    std::vector<std::string> names;
    for (const WatchEntry& e : entries) names.push_back(e.name);
    return names;
}

// Each test gets a private board in board_dir_ and an empty folder named Screenshots next to it.
// Status texts and frame titles use that folder's name.
class WatchedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        folder_ = dir_ / "Screenshots";
        fs::create_directories(folder_);
    }
    // Every call makes a new app from the same board folder, so a second app reads whatever an
    // earlier one saved.
    BoardApp make_app() { return board_app_new(board_dir_, clock_.clock()); }
    // Frames until the listing and imports under way have been taken in.
    void settle(BoardApp& app) {
        // The folder's jobs run on real threads, so frames run until the app reports no watch job
        // busy. Checks made straight after a frame could otherwise miss replies that have not come
        // in yet.
        ASSERT_TRUE(headless_.frames_until(app, [&] { return !watch_jobs_busy(app); }));
    }
    // One frame 1.5 s after the last: the folder is listed, and what became ready imported.
    void listing(BoardApp& app) {
        // Moves the fake clock one poll interval forward, so the next frame is due to list the
        // folder again.
        clock_.advance(kWatchPollSeconds);
        headless_.frame(app);
        settle(app);
    }
    void import_now(BoardApp& app, std::vector<std::string> names) {
        // Imports the named files at once, without the listings that wait for a file to stop
        // changing.
        import_new_watched_files(app, names);
        settle(app);
    }
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) { testing::write_file(folder_ / name, bytes); }
    // Gathers the image items in board order; the frame and notes are left out.
    std::vector<const Item*> images(const BoardApp& app) const {
        std::vector<const Item*> found;
        for (const Item& item : app.board.items) {
            if (std::holds_alternative<kind::Image>(item.kind)) found.push_back(&item);
        }
        return found;
    }
    const Item* frame_item(const BoardApp& app) const {
        // Gives nullptr when there is no watch, when the watch has no frame id, or when that id is
        // no longer on the board.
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
    // Each one-byte file is listed or left out by its name alone. The directory named pics.png and
    // the symlink show that only plain files count.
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
    // The listing is ordered by time, not by name, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.JpEg", "c.jfif", "shot.PNG"}));
}

TEST_F(WatchedFolder, ListsOldestFirstAndKeepsListingOrderForEqualTimes) {
    put("new.png", {1, 2, 3});
    put("old.png", {1});
    const auto now = fs::file_time_type::clock::now();
    // The times are set after writing, so new.png, written first, is still the newer one.
    fs::last_write_time(folder_ / "old.png", now - std::chrono::hours(2));
    fs::last_write_time(folder_ / "new.png", now - std::chrono::hours(1));
    Result<std::vector<WatchEntry>> listed = list_image_files(folder_);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"old.png", "new.png"}));
    EXPECT_EQ((*listed)[1].size, 3u);

    // All three have 0 in the middle field, so the order comes from the last field. c, at 1, comes
    // first; b and a, both at 5, must stay in the order they were given.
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
    // rfind with position 0 is a prefix check; the reason after the colon comes from the
    // filesystem and is not compared.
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
    // 1.0 s after start is less than one poll interval, so no listing runs yet. The next 0.5 s
    // brings the first one.
    clock_.advance(1.0);
    headless_.frame(app);  // too soon after start: nothing is listed
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    clock_.advance(0.5);
    headless_.frame(app);  // first listing: a candidate
    settle(app);
    ASSERT_EQ(app.watch.watch_candidates.count("shot.png"), 1u);
    put("shot.png", bytes);  // still being written
    // The candidate now holds the full size, and its wait starts over from this listing.
    listing(app);            // the size changed: it waits again
    EXPECT_TRUE(images(app).empty());
    EXPECT_EQ(app.watch.watch_candidates.at("shot.png").size, bytes.size());
    listing(app);  // unchanged since the last listing: imported
    ASSERT_EQ(images(app).size(), 1u);
    EXPECT_TRUE(app.watch.watch_candidates.empty());
    EXPECT_EQ(app.status->text, "Added shot.png from Screenshots");
    // The import adds a single undo step and marks the board as changed.
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.dirty_since);

    // On an empty board the frame is at (0, 0) and the image at (24, 58), 320 high.
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::get<kind::Frame>(frame->kind).title, "Watching: Screenshots");
    EXPECT_EQ(frame->pos, (Vec2{0, 0}));
    // The 640 x 480 picture is scaled to 320 high, which makes it 320 * 640 / 480 = 426.67 wide.
    // The frame is that width plus 24 on each side, 474.67, and 58 + 320 + 24 = 402 high.
    EXPECT_NEAR(frame->size.x, 474.67f, 0.01f);
    EXPECT_EQ(frame->size.y, 402.0f);
    const Item* image = images(app)[0];
    EXPECT_EQ(image->pos, (Vec2{24, 58}));
    EXPECT_NEAR(image->size.x, 426.67f, 0.01f);
    EXPECT_EQ(image->size.y, 320.0f);
    // The imported file is copied into the board's images folder under the name the item stores.
    EXPECT_TRUE(fs::exists(board_dir_ / "images" / image->file));

    listing(app);  // seen: never again
    EXPECT_EQ(images(app).size(), 1u);
}

TEST_F(WatchedFolder, AnEmptyFileWaitsUntilItHasContent) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    put("empty.png", {});
    // An empty file stays a candidate through any number of unchanged listings and is never
    // imported while it has no content.
    for (int i = 0; i < 3; ++i) listing(app);
    EXPECT_TRUE(images(app).empty());
    put("empty.png", png_bytes(4, 4));
    // Writing the content counts as a change, so one more unchanged listing is needed before the
    // import.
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
    // The first listing makes the file a candidate; the second tries to import it and fails.
    listing(app);
    EXPECT_TRUE(images(app).empty());
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text.rfind("Can't import broken.png: ", 0), 0u) << app.status->text;
    // The failed name goes into seen, which keeps later listings from trying it again.
    EXPECT_EQ(app.board.watch->seen, (std::vector<std::string>{"broken.png"}));
    EXPECT_TRUE(app.undo_stack.empty());
    set_status(app, "something else");
    // The status set by hand is still there after another listing, so the failure is neither tried
    // nor reported a second time.
    listing(app);
    EXPECT_EQ(app.status->text, "something else");
}

TEST_F(WatchedFolder, AFolderThatVanishesIsReportedUntilItComesBack) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    fs::remove_all(folder_);
    listing(app);
    EXPECT_TRUE(app.watch.watch_error);
    // While the folder is missing the error is set but the watch stays, and the next listing that
    // finds the folder clears the error.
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
    // Files already in the folder when the watch starts are recorded as skipped, oldest first, and
    // listings leave them alone.
    EXPECT_EQ(app.board.watch->skipped, (std::vector<std::string>{"first.png", "second.png"}));
    listing(app);
    listing(app);
    EXPECT_TRUE(images(app).empty());

    import_files_already_there(app);
    settle(app);
    EXPECT_TRUE(app.board.watch->skipped.empty());
    ASSERT_EQ(images(app).size(), 2u);
    EXPECT_EQ(images(app)[0]->size.x, 640.0f);  // the older one first
    // first.png (640 x 320) goes first at x 24, and second.png follows 640 + 20 further along, at
    // 684.
    EXPECT_EQ(images(app)[1]->pos, (Vec2{24 + 660, 58}));
    EXPECT_EQ(app.status->text, "Added 2 images from Screenshots");
    EXPECT_EQ(app.undo_stack.size(), 1u);  // one step for the call
    EXPECT_EQ(app.board.watch->seen, (std::vector<std::string>{"first.png", "second.png"}));
}

// ---- files still being written ----------------------------------------------------

TEST_F(WatchedFolder, AFileWrittenInTwoPartsIsTakenOnceItIsWhole) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    std::size_t placed = 0;
    for (const WrittenFile& file : files_of_every_telling_format()) {
        SCOPED_TRACE(file.name);
        put(file.name, first_part(file.bytes));
        // Four listings take the file through 6 s unchanged; its data still ends early, so it
        // stays a candidate marked cut short and is not added to seen.
        for (int i = 0; i < 4; ++i) listing(app);  // unchanged for 6 s, but its data ends early
        EXPECT_EQ(images(app).size(), placed);
        const std::vector<std::string>& seen = app.board.watch->seen;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), file.name), seen.end());
        ASSERT_EQ(app.watch.watch_candidates.count(file.name), 1u);
        EXPECT_TRUE(app.watch.watch_candidates.at(file.name).cut_short);

        put(file.name, file.bytes);  // the second part
        listing(app);                // changed: timed again
        EXPECT_EQ(images(app).size(), placed);
        listing(app);  // unchanged and whole
        ASSERT_EQ(images(app).size(), ++placed);
        EXPECT_EQ(app.status->text, std::string("Added ") + file.name + " from Screenshots");
        // The board's copy is compared with the whole file, so the import copies the bytes
        // unchanged.
        EXPECT_EQ(testing::read_file(board_dir_ / "images" / images(app).back()->file),
                  std::string(file.bytes.begin(), file.bytes.end()));
        EXPECT_TRUE(app.watch.watch_candidates.empty());
    }
    // Five files, one import each, and each import is its own undo step.
    EXPECT_EQ(app.undo_stack.size(), placed);  // one step per import
}

TEST_F(WatchedFolder, AFileLeftCutShortIsTakenAsItStandsAfterThirtyUnchangedSeconds) {
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    std::size_t placed = 0;
    for (const WrittenFile& file : files_of_every_telling_format()) {
        SCOPED_TRACE(file.name);
        const std::vector<std::uint8_t> part = first_part(file.bytes);
        put(file.name, part);
        listing(app);  // first listed now
        const MonoTime first_listed = clock_.now();
        // The loop lists only while the next listing would land under the cut-short limit. With
        // 1.5 s polls and the 30 s from the comment below, it runs 19 listings, from 1.5 s to 28.5
        // s, and none of them imports the file.
        while (clock_.now() + seconds(kWatchPollSeconds) - first_listed < seconds(kWatchCutShortSeconds)) {
            listing(app);
            ASSERT_EQ(images(app).size(), placed) << "taken after " << std::chrono::duration<double>(clock_.now() - first_listed).count() << " s";
        }
        listing(app);  // 30 s unchanged
        ASSERT_EQ(images(app).size(), ++placed);
        // The file is taken as it stands: the board's copy holds only the first two fifths.
        EXPECT_EQ(testing::read_file(board_dir_ / "images" / images(app).back()->file),
                  std::string(part.begin(), part.end()));
        const std::vector<std::string>& seen = app.board.watch->seen;
        EXPECT_NE(std::find(seen.begin(), seen.end(), file.name), seen.end());
    }
}

TEST_F(WatchedFolder, AFileTouchedAgainAtTheSameSizeWaitsAgain) {
    // A program that sets a file's size first and fills it in later changes only its
    // modification time between listings.
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    put("shot.png", png_bytes(40, 20));
    listing(app);
    // The size stays the same, but the modification time moves an hour forward, and the next
    // listing counts that as a change.
    fs::last_write_time(folder_ / "shot.png", fs::last_write_time(folder_ / "shot.png") + std::chrono::hours(1));
    listing(app);
    EXPECT_TRUE(images(app).empty());
    listing(app);
    EXPECT_EQ(images(app).size(), 1u);
}

TEST_F(WatchedFolder, FilesAlreadyThereAreAddedAsTheyStandEvenCutShort) {
    const std::vector<std::uint8_t> jpeg = testing::jpeg_bytes(testing::gradient_image(640, 480, false), 90);
    put("old.jpg", first_part(jpeg));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_files_already_there(app);
    settle(app);
    ASSERT_EQ(images(app).size(), 1u) << (app.status ? app.status->text : "");
    // The truncated JPEG is placed at the full picture's proportions, 320 * 640 / 480 wide and 320
    // high.
    EXPECT_EQ(images(app)[0]->size, (Vec2{320.0f * 640 / 480, 320}));
    EXPECT_TRUE(app.board.watch->skipped.empty());
}

TEST_F(WatchedFolder, ThousandsOfSeenNamesAreLeftAloneAndOnlyNewFilesAreRead) {
    constexpr int kSeen = 3000;
    // The 3000 one-byte files are not valid images. Because they are all in seen when the watch
    // starts, no listing turns them into candidates or reads them.
    for (int i = 0; i < kSeen; ++i) put("shot-" + std::to_string(i) + ".png", {1});
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    ASSERT_EQ(app.board.watch->seen.size(), std::size_t(kSeen));
    put("new.png", png_bytes(8, 8));
    listing(app);
    EXPECT_EQ(app.watch.watch_candidates.size(), 1u);  // the seen ones are no candidates
    listing(app);
    ASSERT_EQ(images(app).size(), 1u);
    EXPECT_EQ(app.status->text, "Added new.png from Screenshots");
    // The new name is added after the 3000 earlier ones.
    EXPECT_EQ(app.board.watch->seen.size(), std::size_t(kSeen + 1));
    EXPECT_EQ(app.board.watch->seen.back(), "new.png");
}

TEST_F(WatchedFolder, WhatAJobDidForAnEarlierWatchIsDropped) {
    put("a.png", png_bytes(8, 8));
    const fs::path other = dir_ / "Renders";
    fs::create_directories(other);
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_new_watched_files(app, std::vector<std::string>{"a.png"});
    // Switching folders before a frame has taken in the import reply means the reply belongs to a
    // watch that has ended.
    start_watching_folder(app, other);  // before any frame took the job's reply in
    settle(app);
    const testing::Waited ended = testing::wait_for_jobs_to_end();
    ASSERT_TRUE(ended) << ended.message();
    // All jobs have ended here, so this frame is the one that would take in the stale reply, and
    // it adds nothing to the board or to the new watch's seen.
    headless_.frame(app);  // where the job's reply would be taken in
    EXPECT_TRUE(images(app).empty());
    EXPECT_TRUE(app.board.watch->seen.empty());
    EXPECT_EQ(app.board.watch->path, other);
}

// ---- placement ----------------------------------------------------------------------

TEST_F(WatchedFolder, RowsWrapAt1600AndTheFrameGrowsToHoldThem) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) put(name, png_bytes(640, 320));
    BoardApp app = make_app();
    // The watch is set directly and has no frame, so the first import creates one.
    app.board.watch = WatchFolder{folder_, {}, {}, std::nullopt, {}};
    import_now(app, {"a.png", "b.png", "c.png"});
    std::vector<const Item*> placed = images(app);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0]->pos, (Vec2{24, 58}));
    EXPECT_EQ(placed[1]->pos, (Vec2{24 + 660, 58}));
    // Images are 640 x 320 with 20 between them in both directions. A third image in the first row
    // would start at 1344 and end at 1984, past the 1600 limit, so it starts a new row 340 lower.
    EXPECT_EQ(placed[2]->pos, (Vec2{24, 58 + 340}));  // 1320 + 640 would pass 1600
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    // The frame width is the second image's right edge plus 24 (684 + 640 + 24 = 1348). Its height
    // is the second row's bottom edge plus 24 (398 + 320 + 24 = 742).
    EXPECT_EQ(frame->size, (Vec2{684 + 640 + 24, 398 + 320 + 24}));

    // An image wider than a row sits alone in one.
    put("wide.png", png_bytes(2000, 200));
    import_now(app, {"wide.png", "d.png"});
    placed = images(app);
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_EQ(placed[3]->pos, (Vec2{24, 58 + 680}));
    // Scaled to 320 high, 2000 x 200 becomes 3200 wide and fills the third row alone; d.png goes
    // to the fourth row.
    EXPECT_EQ(placed[3]->size, (Vec2{3200, 320}));
    EXPECT_EQ(placed[4]->pos, (Vec2{24, 58 + 1020}));
}

TEST_F(WatchedFolder, ADeletedWatchFrameIsMadeAgainRightOfEveryItem) {
    put("a.png", png_bytes(320, 320));
    put("b.png", png_bytes(320, 320));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_now(app, {"a.png"});
    const std::uint64_t first_frame = *app.board.watch->frame;
    // The frame item is removed while the watch still holds its id, so frame_item returns nullptr
    // from here on.
    std::erase_if(app.board.items, [&](const Item& item) { return item.id == first_frame; });
    app.board.items.push_back(testing::note_item(app.board.next_id++));
    app.board.items.back().pos = {1000, -50};

    import_now(app, {"b.png"});
    const Item* frame = frame_item(app);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->id, first_frame);
    // The new frame lines up with the note's top edge. The expected x is the note's x plus 260
    // plus an 80 gap, and the image sits at the frame position plus (24, 58).
    EXPECT_EQ(frame->pos, (Vec2{1000 + 260 + 80, -50}));
    EXPECT_EQ(images(app).back()->pos, (Vec2{1340 + 24, -50 + 58}));
    EXPECT_EQ(app.status->text, "Added b.png from Screenshots");
}

TEST_F(WatchedFolder, AFailedFileInABatchLeavesTheOtherToBeReported) {
    put("bad.png", {'x', 'y'});
    put("good.png", png_bytes(8, 8));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_now(app, {"bad.png", "good.png"});
    EXPECT_EQ(images(app).size(), 1u);
    // The status names only the file that was added; the failure of bad.png does not replace it.
    EXPECT_EQ(app.status->text, "Added good.png from Screenshots");
}

TEST_F(WatchedFolder, StopWatchingKeepsTheFrameAndTakesNoUndoStep) {
    put("a.png", png_bytes(8, 8));
    BoardApp app = make_app();
    start_watching_folder(app, folder_);
    import_now(app, {"a.png"});
    const std::size_t items = app.board.items.size();
    const std::size_t undo_steps = app.undo_stack.size();
    // Filled in by hand so the test can show that stopping clears them.
    app.watch.watch_candidates["x.png"] = WatchCandidate{1, clock_.now()};
    app.watch.watch_error = "gone";
    // Cleared first so the check below shows that stopping marks the board changed, while adding
    // no undo step.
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
    // later.png is written after the save, so the resumed watch has not seen it or skipped it, and
    // two listings import it.
    put("later.png", png_bytes(8, 8));
    BoardApp app = make_app();
    ASSERT_TRUE(app.board.watch);
    listing(app);
    listing(app);
    EXPECT_EQ(images(app).size(), 1u);
}

}  // namespace
}  // namespace plume
