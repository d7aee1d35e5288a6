// The Find more window run headless through the real frame: opening it, taking in
// the scan's replies, the web search form, the results grid with its thumbnails and
// the copy of a clicked result beside its source.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "app/panels/find_more_window.h"
#include "board/board_folder.h"
#include "headless.h"
#include "support/job_replies.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// The status text expected whenever no image is among the selection.
constexpr const char* kRefusal = "Select an image to find more like it";

// Encodes the image, then stores the bytes in `board` with a "png" extension; an encode error
// comes back as an Error, and success gives the stored name that image items refer to.
Result<std::string> store_png(const std::filesystem::path& board, const RgbaImage& image) {
    Result<std::vector<std::uint8_t>> png = encode_png(image);
    if (!png) return Error{png.error()};
    return store_imported_file(board, *png, "png");
}

class FindMoreTest : public ::testing::Test {
protected:
    // The 16 x 16 red image is stored once per test; source_file_ is the name that item 1 uses.
    void SetUp() override {
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
        Result<std::string> red = store_png(board_dir_, testing::solid_image(16, 16, {200, 30, 30, 255}));
        ASSERT_TRUE(red) << red.error();
        source_file_ = *red;
    }
    // The source image (id 1) at (100, 100), 200 x 100, and a note (id 2).
    BoardApp make_app() {
        // Item 1 is the source image and item 2 a note, so next_id starts at 3.
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.board.items.push_back(testing::image_item(1, source_file_, {100, 100}, {200, 100}));
        app.board.items.push_back(testing::note_item(2));
        app.board.next_id = 3;
        // Every address is recorded, even one that fails; open_fails_ makes the call return an
        // error so the browser failure status can be checked.
        app.open_url = [this](const std::string& url) -> Status {
            opened_.push_back(url);
            if (open_fails_) return Error{"No such file or directory"};
            return Status::success();
        };
        return app;
    }
    // A board folder beside the default board (so every scan visits it) holding `images`.
    std::filesystem::path other_board(const std::string& name, const std::vector<RgbaImage>& images) {
        // Stores each image and gives it an item with the board's next id. EXPECT rather than
        // ASSERT: a failed store skips only that item, and the folder is still saved.
        const std::filesystem::path folder = dir_ / "data" / "plumedeck" / name;
        EXPECT_TRUE(ensure_images_folder(folder));
        Board board;
        for (const RgbaImage& image : images) {
            Result<std::string> file = store_png(folder, image);
            EXPECT_TRUE(file);
            if (file) board.items.push_back(testing::image_item(board.next_id++, *file, {0, 0}, {10, 10}));
        }
        EXPECT_TRUE(save_board_json(folder, board));
        return folder;
    }
    // Empty when the app shows no status.
    std::string status(const BoardApp& app) const { return app.status ? app.status->text : ""; }

    // The results grid's scroll area, once drawn.
    ImGuiWindow* results_area() {
        // Compares by substring, since the full name ImGui gives a child window includes more than
        // its own id.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->Active && std::strstr(w->Name, "find-results-scroll")) return w;
        }
        return nullptr;
    }
    // Returns what frames_until gives once the window exists and its results are no longer
    // Scanning, whether they end as Results or as Failed.
    bool wait_for_results(BoardApp& app) {
        return headless_.frames_until(app, [&] {
            return app.find_more && !std::holds_alternative<find_more_state::Scanning>(app.find_more->results);
        });
    }
    // Only kind::Image items count, so the note and any frame are left out.
    static std::size_t image_count(const BoardApp& app) {
        return std::size_t(std::count_if(app.board.items.begin(), app.board.items.end(), [](const Item& item) {
            return std::holds_alternative<kind::Image>(item.kind);
        }));
    }

    TempDir dir_;
    std::filesystem::path board_dir_;
    std::string source_file_;
    FakeClock clock_;
    // Declared after clock_, so clock_ is already built when headless_ is given it.
    Headless headless_{clock_};
    // Every address passed to open_url, in the order asked.
    std::vector<std::string> opened_;
    bool open_fails_ = false;
};

// ---- opening -----------------------------------------------------------------------------

TEST_F(FindMoreTest, WithoutASelectedImageItRefusesAndKeepsAnOpenWindow) {
    // With nothing selected, opening sets the refusal and creates no window.
    BoardApp app = make_app();
    open_find_more(app, FindMoreMode::SimilarValues);
    EXPECT_EQ(status(app), kRefusal);
    EXPECT_FALSE(app.find_more);

    // A note alone is not an image, so it is refused the same way.
    app.selection = {2};  // only the note
    open_find_more(app, FindMoreMode::SimilarPalette);
    EXPECT_EQ(status(app), kRefusal);
    EXPECT_FALSE(app.find_more);

    // An open window is left as it was by a refused open: its subject and its Failed results both
    // stay.
    FindMore open;
    open.subject = "kept";
    open.results = find_more_state::Failed{"kept too"};
    app.find_more = open;
    // Cleared first, so the check below shows this call set the refusal again.
    app.status.reset();
    open_find_more(app, FindMoreMode::SearchWeb);
    EXPECT_EQ(status(app), kRefusal);
    ASSERT_TRUE(app.find_more);
    EXPECT_EQ(app.find_more->subject, "kept");
    EXPECT_EQ(app.find_more->results, FindMoreState(find_more_state::Failed{"kept too"}));
}

TEST_F(FindMoreTest, OpeningStartsAScanWhoseReplyFillsTheResultsAndTheColourWord) {
    // The assertions below expect exactly one match, the blue image in Trees.
    other_board("Trees", {testing::solid_image(12, 12, {40, 60, 210, 255})});
    BoardApp app = make_app();
    // The tags become the subject, joined by a space: "oak dusk".
    app.board.items[0].tags = {"oak", "dusk"};
    // The selection mixes the image with the note; the source comes out as item 1.
    app.selection = {1, 2};
    // A window open before keeps nothing but its subject, and that only as a fallback.
    FindMore before;
    before.subject = "old";
    // A filter set before opening does not survive it (the check below finds it unset).
    before.color_filter = ColorFilter{ColorFilter::Kind::Any, {}};
    before.results = find_more_state::Failed{"old"};
    app.find_more = before;

    open_find_more(app, FindMoreMode::SearchWeb);  // the web mode scans too
    ASSERT_TRUE(app.find_more);
    // Until the scan answers, results are Scanning and the colour word is "gray"; the reply then
    // gives "red", taken from the red source.
    EXPECT_EQ(app.find_more->results, FindMoreState(find_more_state::Scanning{}));
    EXPECT_EQ(app.find_more->subject, "oak dusk");
    EXPECT_EQ(app.find_more->suggested_color, "gray");
    EXPECT_FALSE(app.find_more->color_filter);
    EXPECT_EQ(app.find_more->source_item, 1u);
    EXPECT_EQ(app.find_more->mode, FindMoreMode::SearchWeb);
    EXPECT_EQ(status(app), "");

    // The reply changes the results and the colour word, but not the subject or the mode.
    ASSERT_TRUE(wait_for_results(app));
    const auto* results = std::get_if<find_more_state::Results>(&app.find_more->results);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->matches.size(), 1u);
    EXPECT_EQ(results->matches[0].board_folder.filename(), "Trees");
    EXPECT_EQ(app.find_more->suggested_color, "red");  // the source's colour
    EXPECT_EQ(app.find_more->subject, "oak dusk");
    EXPECT_EQ(app.find_more->mode, FindMoreMode::SearchWeb);
}

TEST_F(FindMoreTest, RepliesForAnotherItemGenerationOrAClosedWindowAreDropped) {
    BoardApp app = make_app();
    // The test sends replies into the app's channel itself, as a scan would, without running one.
    Sender<JobReply<LibraryScanReply>> sender = app.library_channel.sender();
    const auto failed = [](const char* text) { return LibraryScanResult(Error{text}); };

    // The cases below show the tag's first value checked against app.generation and its second
    // against the window's source_item.
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation, 1}, failed("no window")}));
    headless_.frame(app);
    // A reply whose tag matches is still dropped when no window is open.
    EXPECT_FALSE(app.find_more) << "a reply opens no window";

    FindMore state;
    state.source_item = 1;
    app.find_more = state;
    // A wrong item (7) and a wrong generation are both dropped, so the new window keeps the
    // Scanning state it was built with.
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation, 7}, failed("another item")}));
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation + 1, 1}, failed("another board")}));
    headless_.frame(app);
    EXPECT_EQ(app.find_more->results, FindMoreState(find_more_state::Scanning{}));

    LibraryScan scan;
    scan.source.palette = {{{30, 60, 200}, 1.0f}};
    scan.matches = {SimilarMatch{"/b/Trees", "/b/Trees/images/x.png", 0.5f, 0.25f}};
    // Two matching replies in one frame are taken in order, so the scan replaces the failure; its
    // blue palette gives the word "blue".
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation, 1}, failed("first accepted")}));
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation, 1}, LibraryScanResult(scan)}));
    headless_.frame(app);
    EXPECT_EQ(app.find_more->results, FindMoreState(find_more_state::Results{scan.matches})) << "the later one wins";
    EXPECT_EQ(app.find_more->suggested_color, "blue");

    // A later failure replaces the results but leaves the colour word from the earlier reply.
    sender.send(testing::job_reply(LibraryScanReply{ReplyTag{app.generation, 1}, failed("unreadable")}));
    headless_.frame(app);
    EXPECT_EQ(app.find_more->results, FindMoreState(find_more_state::Failed{"unreadable"}));
    EXPECT_EQ(app.find_more->suggested_color, "blue") << "a failure keeps the word";
}

TEST_F(FindMoreTest, ClosingTheWindowWhileTheScanRunsDropsItsReply) {
    other_board("Trees", {testing::solid_image(12, 12, {40, 60, 210, 255})});
    // Where the close button is, found on a window of its own: finding it takes many
    // frames, and the scan must still be running when the button is clicked.
    std::optional<ScreenPoint> close_button;
    {
        // The probe app is dropped at the closing brace; the app below lays out the same window,
        // so the button is at the same point.
        BoardApp probe = make_app();
        probe.selection = {1};
        open_find_more(probe, FindMoreMode::SimilarValues);
        close_button = headless_.find_widget(probe, "Find more", "#CLOSE");
    }
    ASSERT_TRUE(close_button);
    BoardApp app = make_app();
    app.selection = {1};
    open_find_more(app, FindMoreMode::SimilarValues);
    // Closes the window before the scan's reply has been taken in.
    headless_.click(app, *close_button);
    EXPECT_FALSE(app.find_more);
    // On a slow machine the click's own frames may already have taken the reply in
    // (with the window closed); otherwise it waits for the next frame.
    const testing::Waited replied = testing::wait_for("the scan's reply", [&](std::string& seen) {
        seen = "the scan still runs";
        return app.library_channel.has_waiting() || !app.library_channel.has_senders();
    });
    ASSERT_TRUE(replied) << replied.message();
    // One more frame drains the channel; the window must stay closed after it.
    headless_.frame(app);
    EXPECT_FALSE(app.library_channel.has_waiting());
    EXPECT_FALSE(app.find_more) << "the reply reopened the window";
}

// ---- the web search ----------------------------------------------------------------------

TEST_F(FindMoreTest, SiteButtonsOpenTheAddressOnlyForASubject) {
    BoardApp app = make_app();
    app.selection = {1};
    open_find_more(app, FindMoreMode::SearchWeb);
    // A subject of spaces only counts as blank, so clicking the site button opens nothing.
    app.find_more->subject = "   ";
    ASSERT_TRUE(headless_.click_widget(app, "Find more", "Unsplash"));
    EXPECT_TRUE(opened_.empty()) << "a blank subject leaves the buttons disabled";

    // Once the scan has answered, the unset filter follows the source's colour.
    ASSERT_TRUE(wait_for_results(app));
    ASSERT_EQ(app.find_more->suggested_color, "red");
    // The subject is trimmed to "oak tree": Unsplash joins its words with "-", Google writes the
    // space as %20, and each takes the unset filter's word "red" as its colour.
    app.find_more->subject = "  oak tree ";
    ASSERT_TRUE(headless_.click_widget(app, "Find more", "Unsplash"));
    ASSERT_TRUE(headless_.click_widget(app, "Find more", "Google Images"));
    EXPECT_EQ(opened_, (std::vector<std::string>{
                           "https://unsplash.com/s/photos/oak-tree?color=red",
                           "https://www.google.com/search?tbm=isch&q=oak%20tree&tbs=ic:specific,isc:red"}));
    EXPECT_TRUE(app.find_more) << "the window stays open";
    EXPECT_EQ(status(app), "");

    // Black and white adds the words "black and white" to the Pinterest query, and the failed open
    // puts its error after "Can't open the web browser: ".
    app.find_more->color_filter = ColorFilter{ColorFilter::Kind::BlackAndWhite, {}};
    open_fails_ = true;
    ASSERT_TRUE(headless_.click_widget(app, "Find more", "Pinterest"));
    EXPECT_EQ(opened_.back(), "https://www.pinterest.com/search/pins/?q=oak%20tree%20black%20and%20white");
    EXPECT_EQ(status(app), "Can't open the web browser: No such file or directory");
}

TEST_F(FindMoreTest, ChoosingTheShownColourLeavesTheFilterFollowingTheSuggestion) {
    BoardApp app = make_app();
    app.selection = {1};
    open_find_more(app, FindMoreMode::SearchWeb);
    // The scan's own reply is in before the test plays a later one.
    ASSERT_TRUE(wait_for_results(app));
    app.find_more->subject = "oak";
    // Opens the colour menu and clicks its entry `index` (entries are one line apart).
    const auto choose = [&](int index) {
        ASSERT_TRUE(headless_.click_widget(app, "Find more", "##web-tone"));
        headless_.frame(app);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(popup && popup->Active) << "the colour menu did not open";
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
        headless_.click(app, ScreenPoint{popup->Pos.x + popup->Size.x / 2,
                               popup->DC.CursorStartPos.y + float(index) * line + ImGui::GetFontSize() / 2});
    };
    choose(0);  // "gray (from this image)"
    // Picking the suggested entry keeps the filter unset rather than fixing it to one colour.
    EXPECT_FALSE(app.find_more->color_filter) << "the suggested entry, already shown, leaves it unset";

    // The scan answers with another word: the unset filter follows it.
    app.find_more->suggested_color = "teal";
    ASSERT_TRUE(headless_.click_widget(app, "Find more", "ArtStation"));
    EXPECT_EQ(opened_.back(), "https://www.artstation.com/search?query=oak%20teal");

    choose(1);  // "Black & white"
    // Choosing any other entry fixes the filter.
    EXPECT_EQ(app.find_more->color_filter, (ColorFilter{ColorFilter::Kind::BlackAndWhite, {}}));
}

// ---- the results grid, thumbnails and the copy ------------------------------------------

TEST_F(FindMoreTest, ThumbnailsLoadOnceWithoutMipmapsAndFailuresAreNotRetried) {
    // Trees lists no items, so the files written below exist only in its images folder; broken.png
    // holds three bytes and is no PNG.
    const std::filesystem::path trees = other_board("Trees", {});
    const std::filesystem::path tall = trees / "images" / "tall.png";
    const std::filesystem::path wide = trees / "images" / "wide.png";
    const std::filesystem::path broken = trees / "images" / "broken.png";
    testing::put_png(trees, "tall.png", testing::solid_image(50, 100, {10, 200, 10, 255}));
    testing::put_png(trees, "wide.png", testing::solid_image(4000, 3000, {10, 10, 200, 255}));
    testing::put_png(trees, "strip.png", testing::solid_image(10000, 10, {200, 200, 10, 255}));
    testing::write_file(broken, {1, 2, 3});

    BoardApp app = make_app();
    FindMore state;
    state.source_item = 1;
    // Four results set directly, with no scan.
    state.results = find_more_state::Results{{SimilarMatch{trees, tall, 0.9f, 0.1f},
                                              SimilarMatch{trees, wide, 0.8f, 0.2f},
                                              SimilarMatch{trees, trees / "images" / "strip.png", 0.7f, 0.3f},
                                              SimilarMatch{trees, broken, 0.6f, 0.4f}}};
    app.find_more = state;
    // Waits until all four paths have an entry and none of them is still pending.
    const testing::Waited loaded = headless_.wait_for_frames(app, "the four thumbnails", [&](std::string& seen) {
        const auto pending = std::count_if(app.thumbnails.begin(), app.thumbnails.end(),
                                           [](const auto& e) { return is_pending(e.second); });
        seen = std::to_string(app.thumbnails.size()) + " thumbnails asked for, " + std::to_string(pending) +
               " still pending";
        return app.thumbnails.size() == 4 && pending == 0;
    });
    ASSERT_TRUE(loaded) << loaded.message();
    // The canvas's own view of the source is uploaded with mipmaps; thumbnails never are.
    const auto thumbnail_uploads = [&] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (const auto& upload : headless_.uploader.uploads) {
            if (!upload.mipmaps) sizes.emplace_back(upload.width, upload.height);
        }
        return sizes;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = thumbnail_uploads();
    std::sort(sizes.begin(), sizes.end());
    // Each thumbnail fits a 220 x 220 box: tall 50 x 100 scales by 2.2 to 110 x 220, wide 4000 x
    // 3000 by 0.055 to 220 x 165, and strip 10000 x 10 by 0.022 to 220 x 1, kept at one row. The
    // broken file gives no upload.
    EXPECT_EQ(sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{110, 220}, {220, 1}, {220, 165}}));
    // The failure is kept in the map as the entry for that path.
    EXPECT_TRUE(failure_text(app.thumbnails.at(broken.string())));

    // The broken one shows a still mark, which asks for no frames; it is not tried again.
    const testing::FrameResult shown = headless_.frame(app);
    EXPECT_FALSE(shown.repaint) << "only a pending thumbnail's spinner asks for the next frame";
    // Once every job has ended, a retry of the broken file would have uploaded by now, so the
    // count below still being 3 shows that none was made.
    const testing::Waited ended = testing::wait_for_jobs_to_end();
    ASSERT_TRUE(ended) << ended.message();
    headless_.frame(app);
    EXPECT_EQ(thumbnail_uploads().size(), 3u);
    EXPECT_TRUE(failure_text(app.thumbnails.at(broken.string())));
    // Each thumbnail that loaded is drawn in the same frame.
    const std::vector<ImTextureID> drawn = headless_.frame(app).textures_drawn;
    for (const auto& [path, texture] : app.thumbnails) {
        if (const Texture* t = loaded_texture(texture)) {
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), t->imgui_id()), drawn.end()) << path;
        }
    }
}

// Results that arrive while the window shows the scanning row change its height; the
// window asks for the frame that fits them, so the empty library's text is not cut.
TEST_F(FindMoreTest, TheWindowAsksForTheFrameThatFitsNewContents) {
    BoardApp app = make_app();
    FindMore state;
    state.source_item = 1;
    // A FindMore left at its defaults shows the scanning row.
    app.find_more = state;  // scanning
    headless_.frame(app);
    // Two frames let the window settle at the scanning row's size before the contents change.
    headless_.frame(app);
    // Empty results, the contents an empty library gives.
    app.find_more->results = find_more_state::Results{};
    EXPECT_TRUE(headless_.frame(app).repaint) << "the new contents ask for the frame that fits them";
    // A window that fits asks for nothing more (a job's late reply may ask for one frame).
    const testing::Waited settled =
        testing::wait_for("a frame that asks for no other", [&] { return !headless_.frame(app).repaint; });
    ASSERT_TRUE(settled) << settled.message();
    ImGuiWindow* window = ImGui::FindWindowByName("Find more");
    ASSERT_TRUE(window);
    // The width stays fixed at 372; only the height follows the contents.
    EXPECT_EQ(window->Size.x, 372.0f);
    // Every line of the wrapped text lies inside the window.
    EXPECT_LE(window->DC.CursorMaxPos.y, window->Pos.y + window->Size.y - window->WindowPadding.y + 0.5f);
    EXPECT_LE(window->DC.CursorMaxPos.x, window->Pos.x + window->Size.x - window->WindowPadding.x + 0.5f);
}

TEST_F(FindMoreTest, TheGridShowsTheThirtyBestOfTheMode) {
    const std::filesystem::path trees = other_board("Trees", {});
    testing::put_png(trees, "x.png", testing::solid_image(8, 8, {10, 200, 10, 255}));
    BoardApp app = make_app();
    std::vector<SimilarMatch> matches;
    // Values rise with i while the second score falls, so match 0 ranks last by value and first by
    // the other score.
    for (int i = 0; i < 31; ++i) {
        // One image path per match; the worst by value is the first in scan order.
        matches.push_back({trees, trees / "images" / ("m" + std::to_string(i) + ".png"), float(i) / 31.0f,
                           1.0f - float(i) / 31.0f});
    }
    FindMore state;
    state.source_item = 1;
    state.results = find_more_state::Results{matches};
    app.find_more = state;
    headless_.frame(app);
    // In the default mode 30 thumbnails are asked for, and match 0 is the one left out.
    EXPECT_EQ(app.thumbnails.size(), 30u);
    EXPECT_FALSE(app.thumbnails.contains(matches[0].image.string())) << "the 31st by value is left out";

    // By the second score match 0 now ranks first and joins the grid, giving 31 distinct paths in
    // all.
    app.find_more->mode = FindMoreMode::SimilarPalette;  // re-ranked, no new scan
    headless_.frame(app);
    EXPECT_EQ(app.thumbnails.size(), 31u);
    EXPECT_TRUE(std::holds_alternative<find_more_state::Results>(app.find_more->results));
    ImGuiWindow* area = results_area();
    ASSERT_NE(area, nullptr);
    // The results area is kept at most 440 high however many results there are.
    EXPECT_LE(area->Size.y, 440.0f);
}

TEST_F(FindMoreTest, AClickedResultIsCopiedBesideItsSourceOrToTheCanvasCentre) {
    // Its one 40 x 20 blue image is the only match.
    const std::filesystem::path trees =
        other_board("Trees", {testing::solid_image(40, 20, {40, 60, 210, 255})});
    BoardApp app = make_app();
    app.selection = {1};
    open_find_more(app, FindMoreMode::SimilarValues);
    ASSERT_TRUE(wait_for_results(app));
    // The grid's thumbnail shown, in a window grown to hold it.
    const testing::Waited shown = headless_.wait_for_frames(app, "the thumbnail shown", [&](std::string& seen) {
        if (app.thumbnails.empty() || !loaded_texture(app.thumbnails.begin()->second)) {
            seen = "no thumbnail yet";
            return false;
        }
        return testing::Headless::window_fits("Find more", seen);
    });
    ASSERT_TRUE(shown) << shown.message();
    ImGuiWindow* area = results_area();
    ASSERT_NE(area, nullptr);
    // 54 pixels in from the area's corner, a point inside the first cell of the grid.
    const ScreenPoint cell{area->Pos.x + 54, area->Pos.y + 54};
    headless_.click(app, cell);
    // One image before the click and two after it.
    ASSERT_EQ(image_count(app), 2u) << status(app);
    const Item& copy = app.board.items.back();
    // Beside the source: its right edge (300) + 0.6 x its width (200), at mid height.
    EXPECT_FLOAT_EQ(copy.pos.x + copy.size.x / 2, 420.0f);
    EXPECT_FLOAT_EQ(copy.pos.y + copy.size.y / 2, 150.0f);
    // The copy becomes the whole selection.
    EXPECT_EQ(app.selection, Selection({copy.id}));
    EXPECT_TRUE(app.find_more) << "the window stays open";

    // With the source gone, at the centre of the canvas.
    std::erase_if(app.board.items, [](const Item& item) { return item.id == 1; });
    headless_.click(app, cell);
    ASSERT_EQ(image_count(app), 2u);
    const Item& centred = app.board.items.back();
    // The centre of the 1280 x 800 canvas is (640, 400).
    EXPECT_FLOAT_EQ(centred.pos.x + centred.size.x / 2, 640.0f);
    EXPECT_FLOAT_EQ(centred.pos.y + centred.size.y / 2, 400.0f);
}

TEST_F(FindMoreTest, ACopyOfAFileThatCannotBeReadChangesNothing) {
    BoardApp app = make_app();
    // A path that does not exist, so reading it fails.
    const std::filesystem::path gone = dir_ / "gone" / "images" / "0000000000000000.png";
    copy_find_more_match(app, ScreenRect{{0, 0}, {1280, 800}}, 1, gone);
    // Failing to read adds no item and pushes nothing onto the undo stack.
    EXPECT_EQ(status(app), "Can't read " + gone.string());
    EXPECT_EQ(app.board.items.size(), 2u);
    EXPECT_TRUE(app.undo_stack.empty());
}

TEST_F(FindMoreTest, TheCopyPointOfAPinnedSourceIsBesideItsPinnedRectangle) {
    BoardApp app = make_app();
    app.board.view.offset = {500, 500};
    app.board.view.zoom = 2.0f;
    const ScreenRect canvas{{10, 20}, {1290, 820}};
    // The canvas left (10) plus the offset (500) plus the source's right edge 300 x zoom 2, plus
    // 0.6 of its 400 pixel screen width, is 1350; y is 20 + 500 + 100 x 2 plus half of its 200
    // pixel height, which is 820.
    const ScreenPoint moved = find_more_copy_point(app, canvas, 1);
    EXPECT_FLOAT_EQ(moved.x, 10 + 500 + 300 * 2 + 0.6f * 400);
    EXPECT_FLOAT_EQ(moved.y, 20 + 500 + 100 * 2 + 100);
    // Once pinned, the rectangle is used as it stands: its right edge 130 plus 0.6 x 100, and its
    // top 40 plus half of 50, both shifted by the canvas origin.
    app.board.items[0].pinned = PinnedRect{30, 40, 100, 50};
    const ScreenPoint pinned = find_more_copy_point(app, canvas, 1);
    EXPECT_FLOAT_EQ(pinned.x, 10 + 130 + 60);
    EXPECT_FLOAT_EQ(pinned.y, 20 + 40 + 25);
    // An id that is not on the board gives the canvas centre.
    EXPECT_EQ(find_more_copy_point(app, canvas, 99), canvas.center());
}

}  // namespace
}  // namespace plume
