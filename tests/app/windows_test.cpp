// The Export PNG and Boards windows, run headless through the real frame: their
// rules as plain functions, and their widgets driven with pointer and key records at
// the places where the widgets react.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/panels/boards_window.h"
#include "app/panels/export_window.h"
#include "app/watch/watch.h"
#include "board/board_folder.h"
#include "board/user_folders.h"
#include "headless.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::Headless;
using testing::TempDir;

// The key going down and then up, both within a single frame's events, so a widget sees a whole
// key stroke in one frame.
FrameInput key_press(Key key) {
    FrameInput input;
    input.events = {KeyEvent{key, true, false, {}}, KeyEvent{key, false, false, {}}};
    return input;
}

// The folder dialogs as the tests hand them to the windows: what they were asked, and
// the answer the test gives, which the next frame's poll hands out as a dialog closed
// between two frames would.
struct FakeDialogs {
    std::vector<FolderPickRequest> asked;  // each request that opened a dialog
    int asked_while_open = 0;              // requests that found one open
    // True from an open() that succeeded until poll() hands out an answer or close() runs; while
    // it is true, each further open() is refused and counted in asked_while_open.
    bool open = false;
    // Set by close() to whether a dialog was still showing. It reads false again after a close()
    // with none open, so it tells whether the app took down an unanswered dialog.
    bool closed_unanswered = false;
    // Set by the test; poll() hands it out once and then clears it.
    std::optional<FolderPickAnswer> answer;
};

// Stands in for the folder dialogs behind the FolderPicker interface. The windows only call open,
// poll and close; the test reads and writes the shared FakeDialogs, which the fixture owns and
// which outlives every app made in a test.
class FakePicker final : public FolderPicker {
public:
    explicit FakePicker(FakeDialogs& dialogs) : dialogs_(dialogs) {}
    // Refuses while a dialog shows and counts the refusal, so a second button cannot open a second
    // dialog; otherwise it records the request. The repaint handle is not used, because poll() is
    // called every frame anyway.
    bool open(const FolderPickRequest& request, const RepaintHandle&) override {
        if (dialogs_.open) {
            ++dialogs_.asked_while_open;
            return false;
        }
        dialogs_.asked.push_back(request);
        dialogs_.open = true;
        return true;
    }
    std::optional<FolderPickAnswer> poll() override {
        // No answer comes before a dialog has opened or before the test has set one. std::exchange
        // empties `answer`, so each answer is handed out exactly once and closes the dialog.
        if (!dialogs_.open || !dialogs_.answer) return std::nullopt;
        dialogs_.open = false;
        return std::exchange(dialogs_.answer, std::nullopt);
    }
    void close() override {
        // Records whether a dialog was still showing before it is marked closed, so a test can see
        // a dialog that the app closed without an answer.
        dialogs_.closed_unanswered = dialogs_.open;
        dialogs_.open = false;
    }

private:
    FakeDialogs& dialogs_;
};

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test before its body runs when the private board folder cannot
        // be made.
        ASSERT_TRUE(testing::private_board_folder(dir_.path(), board_dir_));
    }
    BoardApp make_app() {
        // Each app gets its own FakePicker, but all of them share dialogs_, so the answers and
        // counts outlive a single app.
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.folder_dialog.picker = std::make_unique<FakePicker>(dialogs_);
        return app;
    }

    void type(BoardApp& app, const std::string& text) {
        // The whole string arrives as one text event in one frame, and goes to whichever input
        // holds the keyboard focus then.
        FrameInput input;
        input.events = {TextEvent{text}};
        headless_.frame(app, input);
    }
    void press(BoardApp& app, Key key) {
        // An empty frame follows the frame with the key, so the test reads the state after the
        // frame that comes next.
        headless_.frame(app, key_press(key));
        headless_.frame(app);
    }
    // The open dialog answers with `folder` (none: cancelled); one frame takes it in.
    void answer_dialog(BoardApp& app, std::optional<fs::path> folder) {
        // An ASSERT in a void helper returns from the helper only; the test goes on, and its later
        // expectations report whatever follows from that.
        ASSERT_TRUE(dialogs_.open) << "no folder dialog is open";
        dialogs_.answer = FolderPickAnswer{std::move(folder)};
        // This single frame polls the picker, takes the answer in, closes the dialog and clears
        // the app's note of which button asked.
        headless_.frame(app);
        EXPECT_FALSE(dialogs_.open);
        EXPECT_FALSE(app.folder_dialog.open_for);
    }
    // One 8 x 8 red PNG is stored once as a.png and shared by `count` items, placed 20 apart along
    // x: a count of 3 puts them at x 0, 20 and 40.
    BoardApp board_with_images(int count) {
        BoardApp app = make_app();
        testing::put_png(board_dir_, "a.png", testing::solid_image(8, 8, {200, 10, 10, 255}));
        for (int i = 0; i < count; ++i) {
            app.board.items.push_back(testing::image_item(app.board.next_id++, "a.png", {float(20 * i), 0}, {8, 8}));
        }
        return app;
    }

    TempDir dir_;
    fs::path board_dir_;
    FakeClock clock_;
    // It is declared after clock_ because members are built in declaration order, and it takes the
    // clock.
    Headless headless_{clock_};
    FakeDialogs dialogs_;
};

// ---- Export PNG: rules --------------------------------------------------------------

TEST(ExportWindowRules, DescribesTheSelectionOrTheWholeBoard) {
    BoardApp app;
    for (std::uint64_t id = 1; id <= 4; ++id) app.board.items.push_back(testing::image_item(id, "", {}, {1, 1}));
    app.board.items.push_back(testing::note_item(5));
    // Without a selection, every item is counted: 4 images and a note give 5.
    EXPECT_EQ(export_subject_text(app), "all 5 images");
    app.selection = {1, 2, 5};  // a note counts like an image
    EXPECT_EQ(export_subject_text(app), "3 selected image(s)");
}

TEST(ExportWindowRules, OpacityIsAWholePerCentRoundedHalfAwayFromZero) {
    const struct {
        float opacity;
        int percent;
    } cases[] = {{0.333f, 33}, {0.604f, 60}, {0.125f, 13}, {1.0f, 100}, {0.05f, 5}, {NAN, 0}, {INFINITY, INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(opacity_percent(c.opacity), c.percent) << c.opacity;
}

TEST(ExportWindowRules, TheComboListsThePositionsInItsOwnOrder) {
    std::vector<std::string> shown;
    for (WatermarkPosition p : kWatermarkPositionMenu) shown.emplace_back(watermark_position_label(p));
    EXPECT_EQ(shown, (std::vector<std::string>{"Bottom right", "Bottom left", "Top right", "Top left", "Center", "Tiled"}));
}

TEST(ExportWindowRules, ARequestWhileAnExportRunsLeavesTheWindowOpen) {
    BoardApp app;
    app.export_window.export_open = true;
    app.export_window.exporting = true;
    // An export is asked for while one already runs: the window stays open and nothing is marked
    // changed. Only the close request closes it and sets dirty_since.
    finish_export_window(app, {.export_requested = true});
    EXPECT_TRUE(app.export_window.export_open);
    EXPECT_FALSE(app.dirty_since);
    finish_export_window(app, {.close_requested = true});
    EXPECT_FALSE(app.export_window.export_open);
    EXPECT_TRUE(app.dirty_since);
}

// ---- Export PNG: the window ---------------------------------------------------------

// The clip rectangles of the draw commands that hold vertices of `color`, as the last
// frame drew them.
std::vector<ImVec4> clips_of_color(ImU32 color) {
    // Walks every draw list of the last rendered frame and reaches each command's vertices through
    // the index buffer, offset by IdxOffset and VtxOffset. The first vertex of `color` records the
    // command's clip rectangle, and the break keeps it to one rectangle per command.
    std::vector<ImVec4> clips;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(cmd.IdxOffset + i)])];
                if (v.col != color) continue;
                clips.push_back(cmd.ClipRect);
                break;
            }
        }
    }
    return clips;
}

// The hint is found by this exact vertex colour.
constexpr ImU32 kHintColor = IM_COL32(120, 120, 120, 255);

// The last frame drew the empty board's hint clipped to the whole canvas alone.
void expect_hint_drawn_whole(const std::string& when) {
    const std::vector<ImVec4> clips = clips_of_color(kHintColor);
    ASSERT_FALSE(clips.empty()) << "no hint drawn " << when;
    // Each clip must start at the origin and span the full width of 1280, and be at least 700
    // tall; a clip cut around a window would fail one of these.
    for (const ImVec4& clip : clips) {
        EXPECT_EQ(clip.x, 0.0f) << when;
        EXPECT_EQ(clip.y, 0.0f) << when;
        EXPECT_EQ(clip.z, 1280.0f) << when;
        EXPECT_GE(clip.w, 700.0f) << when;
    }
}

TEST_F(Windows, OnAnEmptyBoardTheHintIsDrawnWholeWhereNoWindowLies) {
    // The toolkit begins a "Debug" window of its own every frame and never draws it;
    // the overlays are cut only around windows that are drawn.
    BoardApp app = make_app();
    ASSERT_TRUE(app.board.items.empty());
    // Three frames run, so the hint is checked in a frame past the first.
    for (int i = 0; i < 3; ++i) headless_.frame(app);
    expect_hint_drawn_whole("on an empty board");
}

// The Boards window lets the canvas show through its background: the hint is cut
// around it in every frame that draws it, the first one included, and is whole again
// in the first frame after it closes.
TEST_F(Windows, OnAnEmptyBoardTheHintIsCutAroundTheBoardsWindowInEachFrameItIsDrawn) {
    BoardApp app = make_app();
    // A frame with the Boards window closed comes first, so that its opening frames are the ones
    // checked below.
    headless_.frame(app);
    app.boards_window.boards_open = true;
    int frames_drawn = 0;
    for (int i = 0; i < 4; ++i) {
        headless_.frame(app);
        const ImGuiWindow* window = ImGui::FindWindowByName("Boards");
        ASSERT_TRUE(window) << "frame " << i;
        const std::vector<ImVec4> clips = clips_of_color(kHintColor);
        ASSERT_FALSE(clips.empty()) << "no hint drawn in frame " << i;
        // A window that was begun but is inactive or hidden is not counted as drawn, and there is
        // nothing to cut the hint around.
        if (!window->Active || window->Hidden) continue;  // begun to be measured, not drawn
        ++frames_drawn;
        const ImVec2 min = window->Pos;
        const ImVec2 max{window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
        for (const ImVec4& clip : clips) {
            // The two rectangles overlap only when they overlap on both axes. The comparisons are
            // strict, so edges that merely touch do not count: a clip over x 0 to 300 and a window
            // over x 300 to 500 give 300 < 300, which is false.
            const bool overlaps = std::max(clip.x, min.x) < std::min(clip.z, max.x) &&
                                  std::max(clip.y, min.y) < std::min(clip.w, max.y);
            EXPECT_FALSE(overlaps) << "frame " << i << ": the hint is clipped to (" << clip.x << ", " << clip.y
                                   << ")-(" << clip.z << ", " << clip.w << "), over the window at (" << min.x
                                   << ", " << min.y << ")-(" << max.x << ", " << max.y << ")";
        }
    }
    // At least three of the four frames must have drawn the window, so frames that only measured
    // it cannot make the test pass on their own.
    EXPECT_GE(frames_drawn, 3);
    headless_.frame(app, key_press(Key::Escape));
    ASSERT_FALSE(app.boards_window.boards_open);
    // The Escape frame closed the window; the frame after it must draw the hint whole again.
    headless_.frame(app);
    expect_hint_drawn_whole("in the frame after the Boards window closed");
}

TEST_F(Windows, ShowingTheExportWindowStoresAWholePerCent) {
    BoardApp app = board_with_images(1);
    app.board.watermark.opacity = 0.604f;
    app.export_window.export_open = true;
    headless_.frame(app);
    // Showing the window alone rounds 0.604 to 0.6 and stores it, without marking the board
    // changed.
    EXPECT_EQ(app.board.watermark.opacity, 0.6f);
    EXPECT_TRUE(app.export_window.export_open);
    EXPECT_FALSE(app.dirty_since);
}

TEST_F(Windows, EscapeAndCancelCloseTheExportWindowAndMarkTheBoardChanged) {
    BoardApp app = board_with_images(1);
    app.export_window.export_open = true;
    headless_.frame(app, key_press(Key::Escape));
    EXPECT_FALSE(app.export_window.export_open);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_FALSE(app.export_window.exporting);

    // dirty_since is cleared so that the Cancel half shows its own mark.
    app.dirty_since.reset();
    app.export_window.export_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Cancel"));
    EXPECT_FALSE(app.export_window.export_open);
    EXPECT_TRUE(app.dirty_since);
    EXPECT_FALSE(app.export_window.exporting);
}

TEST_F(Windows, ResetShowsOnlyWhileAnExportFolderIsSet) {
    BoardApp app = board_with_images(1);
    app.export_window.export_open = true;
    EXPECT_FALSE(headless_.find_widget(app, "Export PNG", "Reset"));

    // "Change…" opens the dialog in the folder in use; a cancelled dialog changes nothing.
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Change\u2026"));
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].title, "Folder for exports");
    // With no export folder set, the dialog starts in the board's "exports" folder.
    EXPECT_EQ(dialogs_.asked[0].start, board_dir_ / "exports");
    // A cancelled dialog leaves export_dir unset and the board unchanged.
    answer_dialog(app, std::nullopt);
    EXPECT_FALSE(app.board.export_dir);
    EXPECT_FALSE(app.dirty_since);

    // The folder picked is the board's in the frame the answer comes, and marked changed.
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Change\u2026"));
    answer_dialog(app, dir_ / "elsewhere");
    EXPECT_EQ(app.board.export_dir, dir_ / "elsewhere");
    EXPECT_EQ(export_folder(app), dir_ / "elsewhere");
    EXPECT_TRUE(app.dirty_since);
    EXPECT_TRUE(app.export_window.export_open);
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Reset"));
    EXPECT_FALSE(app.board.export_dir);
    // After Reset, the export folder falls back to board_dir_/exports, and the Reset button goes
    // away.
    EXPECT_EQ(export_folder(app), board_dir_ / "exports");
    EXPECT_FALSE(headless_.find_widget(app, "Export PNG", "Reset"));
}

TEST_F(Windows, AnOpacityTypedAfterCtrlClickStaysWithinTheSlidersRange) {
    BoardApp app = board_with_images(1);
    app.export_window.export_open = true;
    const std::optional<ScreenPoint> at = headless_.find_widget(app, "Export PNG", "##watermark-opacity");
    ASSERT_TRUE(at);
    const struct {
        const char* typed;
        float opacity;
    } cases[] = {{"250", 1.0f}, {"0", 0.1f}, {"-50", 0.1f}, {"42", 0.42f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        FrameInput input;
        input.pointer = *at;
        // Ctrl is held both in the frame's modifiers and in each button record, so the click is
        // read as a Ctrl+click whichever of the two the slider looks at.
        input.modifiers.ctrl = true;
        input.events = {PointerButtonEvent{PointerButton::Primary, true, *at, {.ctrl = true}},
                        PointerButtonEvent{PointerButton::Primary, false, *at, {.ctrl = true}}};
        headless_.frame(app, input);  // the slider turns into a number input, its text selected
        // An empty frame lies between the click and the typing.
        headless_.frame(app);
        type(app, c.typed);
        press(app, Key::Enter);
        EXPECT_FLOAT_EQ(app.board.watermark.opacity, c.opacity);
    }
}

TEST_F(Windows, EnterInTheWatermarkTextStartsTheExport) {
    BoardApp app = board_with_images(2);
    app.export_window.export_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "##watermark-text"));
    type(app, "\u00a9 Ann");
    press(app, Key::Enter);
    EXPECT_EQ(app.board.watermark.text, "\u00a9 Ann");
    EXPECT_FALSE(app.export_window.export_open);
    ASSERT_TRUE(app.status);
    // The export runs over several frames; the wait ends once `exporting` is false again.
    ASSERT_TRUE(headless_.frames_until(app, [&] { return !app.export_window.exporting; }));
    ASSERT_EQ(app.status->text.rfind("Exported ", 0), 0u) << app.status->text;
    // Nine characters is the length of "Exported "; the rest of the status is the written file's
    // path.
    EXPECT_TRUE(fs::exists(app.status->text.substr(9)));
}

TEST_F(Windows, AnExportFolderThatCannotBeMadeFailsWithoutAPicture) {
    BoardApp app = board_with_images(1);
    testing::write_file(dir_ / "a-file", {'x'});
    // The export folder lies below a regular file, so it can never be created.
    app.board.export_dir = dir_ / "a-file" / "exports";
    app.export_window.export_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Export"));
    EXPECT_TRUE(app.export_window.exporting);
    ASSERT_TRUE(headless_.frames_until(app, [&] { return !app.export_window.exporting; }));
    EXPECT_EQ(app.status->text.rfind("Export failed: ", 0), 0u) << app.status->text;
    // The failed export left no folder behind either.
    EXPECT_FALSE(fs::exists(dir_ / "a-file" / "exports"));
}

TEST_F(Windows, AnUnwritableExportFolderLeavesNoPartialPicture) {
    // Root ignores the folder's permissions, so the write would succeed and the test would show
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    BoardApp app = board_with_images(1);
    fs::create_directories(dir_ / "locked");
    // Owner read and search only, with no write: the picture cannot be written into the folder.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    app.board.export_dir = dir_ / "locked";
    app.export_window.export_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Export PNG", "Export"));
    ASSERT_TRUE(headless_.frames_until(app, [&] { return !app.export_window.exporting; }));
    EXPECT_EQ(app.status->text.rfind("Export failed: ", 0), 0u) << app.status->text;
    // Neither a partial file nor a temporary one is left in the folder.
    EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

TEST_F(Windows, TheExportButtonReadsExportingWhileAnExportRuns) {
    BoardApp app = board_with_images(1);
    app.export_window.export_open = true;
    app.export_window.exporting = true;
    EXPECT_FALSE(headless_.find_widget(app, "Export PNG", "Export"));
    EXPECT_TRUE(headless_.find_widget(app, "Export PNG", "Exporting\u2026"));
    EXPECT_TRUE(app.export_window.export_open);
}

// ---- Boards: rules ------------------------------------------------------------------

TEST(BoardsWindowRules, OtherRecentBoardsComparePathsComponentByComponent) {
    const std::vector<fs::path> recent = {"/boards/a/", "/boards/c", "/boards/./a", "/boards//a", "/Boards/a",
                                          "/boards/x/../a", "boards/a"};
    // Paths equal component by component are dropped: a trailing slash, "." and "//" all name
    // /boards/a. A different case, a ".." and a relative path are all kept.
    EXPECT_EQ(other_recent_boards(recent, "/boards/a"),
              (std::vector<fs::path>{"/boards/c", "/Boards/a", "/boards/x/../a", "boards/a"}));
    // The current board's trailing slash does not stop the match either.
    EXPECT_TRUE(other_recent_boards(std::vector<fs::path>{"/boards/a"}, "/boards/a/").empty());
}

TEST(BoardsWindowRules, CreateNeedsANameThatSlugsToSomething) {
    const TempDir dir;
    // setenv points XDG_DATA_HOME into the temporary folder, so boards_root_dir() resolves there.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // The name is trimmed and its punctuation dropped: "  Character refs! 2.0 " becomes "Character
    // refs 20".
    EXPECT_EQ(new_board_folder("  Character refs! 2.0 "), boards_root_dir() / "Character refs 20");
    // Each of these names leaves nothing once blanks and punctuation are gone, so no folder
    // results.
    for (const char* name : {"", "   ", "...", "!!/"}) EXPECT_FALSE(new_board_folder(name)) << name;
}

TEST(BoardsWindowRules, APastedPathMustNameAFolderOnceTrimmed) {
    const TempDir dir;
    testing::write_file(dir / "file.png", {1});
    // Surrounding spaces and a tab are trimmed away before the folder check.
    EXPECT_EQ(pasted_watch_folder("  " + dir.path().string() + "\t"), dir.path());
    EXPECT_FALSE(pasted_watch_folder((dir / "file.png").string()));
    EXPECT_FALSE(pasted_watch_folder((dir / "missing").string()));
    EXPECT_FALSE(pasted_watch_folder("   "));
}

TEST(BoardsWindowRules, TheCurrentFolderIsCanonicalWhenItCanBe) {
    const TempDir dir;
    fs::create_directories(dir / "b");
    // The "..", the repeated part and the trailing separator all go when the folder exists.
    EXPECT_EQ(current_board_folder(dir / "b" / ".." / "b" / ""), fs::canonical(dir / "b"));
    // A folder that is missing cannot be made canonical, so it comes back as given.
    EXPECT_EQ(current_board_folder(dir / "missing"), dir / "missing");
}

// ---- Boards: the window -------------------------------------------------------------

TEST_F(Windows, EscapeClosesTheBoardsWindowWithoutOpeningAnything) {
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    headless_.frame(app, key_press(Key::Escape));
    EXPECT_FALSE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, board_dir_);
    EXPECT_FALSE(app.dirty_since);
}

// The brightest colour channel among the vertices the window `window_name` drew in the
// widget whose top-left corner lies near `at`, where find_widget first met it
// (premultiplied, as the renderer blends them).
int brightest_near(const char* window_name, ScreenPoint at) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    // Returns -1 when the window does not exist or has no vertex in the box.
    if (!window) return -1;
    int brightest = -1;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
        // The box runs from `at` to 30 to the right and from 2 above to 16 below, which covers the
        // start of the button's label.
        if (v.pos.x < at.x || v.pos.x > at.x + 30.0f || v.pos.y < at.y - 2.0f || v.pos.y > at.y + 16.0f) continue;
        // Only the colour channels are read; the alpha that dims a disabled widget is not, so
        // premultiplied colours must darken for the test to pass.
        for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
            brightest = std::max(brightest, int((v.col >> shift) & 0xFF));
        }
    }
    return brightest;
}

// Disabled buttons are dimmed: the toolkit lowers only their alpha, which premultiplied
// colours would show as bright as ever.
TEST_F(Windows, DisabledButtonsAreDrawnDimmed) {
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    const struct {
        const char* what;
        const char* name;
        const char* watch_path;
        bool dimmed;
    } cases[] = {
        {"no usable name, no folder", "!!", "", true},
        {"a name and a folder", "Refs", "/", false},
    };
    int enabled = -1;
    int disabled = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.boards_window.new_board_name = c.name;
        app.boards_window.watch_path_input = c.watch_path;
        for (const char* button : {"Create", "Watch"}) {
            const std::optional<ScreenPoint> at = headless_.find_widget(app, "Boards", button);
            ASSERT_TRUE(at) << button;
            // Each widget has its own box, since `at` differs per button.
            headless_.frame(app);  // the pointer gone, no hover colour
            const int brightest = brightest_near("Boards", *at);
            (c.dimmed ? disabled : enabled) = std::max(c.dimmed ? disabled : enabled, brightest);
        }
    }
    ASSERT_GT(enabled, 0);
    // The style's disabled alpha is 0.6: a dimmed label is at most 60 % as bright.
    EXPECT_LE(disabled, int(enabled * 0.6f) + 1) << "enabled " << enabled;
}

TEST_F(Windows, ANameAndEnterCreateABoardBesideTheDefaultOne) {
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "##new-board-name"));
    type(app, "!!");
    // "!!" slugs to nothing, so Enter neither creates a board nor closes the window.
    press(app, Key::Enter);  // nothing usable: Enter does nothing
    EXPECT_TRUE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, board_dir_);
    // click_widget still finds the disabled button and clicks it; the board must stay the same.
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Create"));  // disabled
    EXPECT_EQ(app.board_dir, board_dir_);

    // The input keeps "!!" from before, so it is emptied before the real name is typed.
    app.boards_window.new_board_name.clear();
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "##new-board-name"));
    type(app, "Character refs");
    press(app, Key::Enter);
    EXPECT_FALSE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, boards_root_dir() / "Character refs");
    // Creating the board also makes its images folder.
    EXPECT_TRUE(fs::is_directory(boards_root_dir() / "Character refs" / "images"));
    EXPECT_TRUE(app.boards_window.new_board_name.empty());
    EXPECT_EQ(app.status->text, "Opened Character refs");
}

TEST_F(Windows, APickedFolderOpensAsABoard) {
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Open or create in a folder\u2026"));
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].title, "Board folder");
    // The board folder dialog is given no start folder.
    EXPECT_FALSE(dialogs_.asked[0].start);
    // A cancelled dialog keeps the Boards window open on the same board.
    answer_dialog(app, std::nullopt);  // cancelled: nothing changes
    EXPECT_TRUE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, board_dir_);

    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Open or create in a folder\u2026"));
    answer_dialog(app, dir_ / "picked");
    EXPECT_FALSE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, dir_ / "picked");
}

TEST_F(Windows, AFolderThatCannotBeCreatedStillClosesTheBoardsWindow) {
    BoardApp app = make_app();
    testing::write_file(dir_ / "a-file", {'x'});
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Open or create in a folder\u2026"));
    // The picked path lies below a regular file and cannot be created; the window closes all the
    // same, and the status reports the failure.
    answer_dialog(app, dir_ / "a-file" / "board");
    EXPECT_FALSE(app.boards_window.boards_open);
    EXPECT_EQ(app.board_dir, board_dir_);
    EXPECT_EQ(app.status->text.rfind("Can't open ", 0), 0u) << app.status->text;
}

TEST_F(Windows, WatchingStartsFromThePickerOrAPastedPathAndStops) {
    const fs::path shots = dir_ / "shots";
    fs::create_directories(shots);
    // One file is there before watching starts, so the window offers to add "the 1 already there".
    testing::write_file(shots / "old.png", {1});
    BoardApp app = make_app();
    app.boards_window.boards_open = true;

    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Choose folder\u2026"));
    ASSERT_EQ(dialogs_.asked.back().title, "Folder to watch");
    EXPECT_FALSE(app.board.watch);
    answer_dialog(app, shots);
    ASSERT_TRUE(app.board.watch);
    EXPECT_EQ(app.board.watch->path, shots);
    EXPECT_TRUE(app.boards_window.boards_open);
    EXPECT_TRUE(headless_.find_widget(app, "Boards", "Add the 1 already there"));

    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Stop watching"));
    EXPECT_FALSE(app.board.watch);
    // Stopping the watch adds nothing to the undo stack.
    EXPECT_TRUE(app.undo_stack.empty());

    // A pasted path with blanks around it; the input is emptied.
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "##watch-path"));
    // The path typed with spaces around it still names the folder.
    type(app, " " + shots.string() + " ");
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Watch"));
    ASSERT_TRUE(app.board.watch);
    EXPECT_EQ(app.board.watch->path, shots);
    // The path input is emptied once watching starts.
    EXPECT_TRUE(app.boards_window.watch_path_input.empty());
}

// A second folder button while a dialog shows opens nothing; the dialog's answer goes
// where the first one would have sent it.
TEST_F(Windows, OneFolderDialogAtATimeAnswersTheButtonThatOpenedIt) {
    const fs::path shots = dir_ / "shots";
    fs::create_directories(shots);
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Choose folder\u2026"));
    // Both of these clicks find the first dialog still open and are refused; the asked_while_open
    // count below shows it.
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Open or create in a folder\u2026"));
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Choose folder\u2026"));
    EXPECT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked_while_open, 2);
    answer_dialog(app, shots);
    ASSERT_TRUE(app.board.watch);
    EXPECT_EQ(app.board.watch->path, shots);
    // The answer goes only to the watch button that opened the dialog; the board folder stays as
    // it was.
    EXPECT_EQ(app.board_dir, board_dir_);
    EXPECT_TRUE(app.boards_window.boards_open);

    // Once it has answered, a button opens a dialog again.
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Open or create in a folder\u2026"));
    ASSERT_EQ(dialogs_.asked.size(), 2u);
    EXPECT_EQ(dialogs_.asked[1].title, "Board folder");
}

// The window that opened the dialog may close while it shows, and another board may
// be opened meanwhile. A board folder opens all the same. The export folder is the
// board's that is open when it comes (the Export PNG window shows that board's folder).
// A folder to watch was meant for the board open when it was asked: after a switch
// it is dropped, and the status says so.
TEST_F(Windows, AFolderPickedAfterItsWindowClosedOrTheBoardChangedGoesByItsKind) {
    const fs::path picked = dir_ / "picked";
    fs::create_directories(picked);
    // The board switched to is made under boards_root_dir() by the Boards window's name input.
    const fs::path other = boards_root_dir() / "Other";
    struct Case {
        const char* window;
        const char* button;
        bool switch_board;
        std::function<void(const BoardApp&)> check;
    };
    const std::vector<Case> cases = {
        {"Boards", "Open or create in a folder\u2026", false,
         [&](const BoardApp& app) { EXPECT_EQ(app.board_dir, picked); }},
        {"Boards", "Open or create in a folder\u2026", true,
         [&](const BoardApp& app) { EXPECT_EQ(app.board_dir, picked); }},
        {"Boards", "Choose folder\u2026", false,
         [&](const BoardApp& app) {
             ASSERT_TRUE(app.board.watch);
             EXPECT_EQ(app.board.watch->path, picked);
             EXPECT_EQ(app.board_dir, board_dir_);
         }},
        {"Boards", "Choose folder\u2026", true,
         [&](const BoardApp& app) {
             EXPECT_FALSE(app.board.watch);
             EXPECT_EQ(app.board_dir, other);
             ASSERT_TRUE(app.status);
             EXPECT_EQ(app.status->text, "Not watching picked: it was chosen for a board that is no longer open");
         }},
        {"Export PNG", "Change\u2026", false,
         [&](const BoardApp& app) {
             EXPECT_EQ(app.board.export_dir, picked);
             EXPECT_EQ(app.board_dir, board_dir_);
             EXPECT_TRUE(app.dirty_since);
         }},
        {"Export PNG", "Change\u2026", true,
         [&](const BoardApp& app) {
             EXPECT_EQ(app.board_dir, other);
             EXPECT_EQ(app.board.export_dir, picked);
             EXPECT_TRUE(app.dirty_since);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.switch_board ? ", another board opened" : ", its window closed"));
        BoardApp app = make_app();
        (std::string_view(c.window) == "Boards" ? app.boards_window.boards_open : app.export_window.export_open) = true;
        ASSERT_TRUE(headless_.click_widget(app, c.window, c.button));
        // Escape closes the window, but the dialog stays open, and answer_dialog asserts that
        // below.
        press(app, Key::Escape);
        ASSERT_FALSE(app.boards_window.boards_open || app.export_window.export_open);
        if (c.switch_board) {
            app.boards_window.boards_open = true;
            ASSERT_TRUE(headless_.click_widget(app, "Boards", "##new-board-name"));
            type(app, "Other");
            press(app, Key::Enter);
            ASSERT_EQ(app.board_dir, other);
        }
        // dirty_since is cleared so the check sees only what the answer itself marked.
        app.dirty_since.reset();
        answer_dialog(app, picked);
        c.check(app);
    }
}

TEST_F(Windows, ClosingTheWindowDestroysTheOpenFolderDialog) {
    BoardApp app = make_app();
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Choose folder\u2026"));
    FrameInput close;
    close.close_requested = true;
    // A close request comes in while a dialog waits for an answer.
    headless_.frame(app, close);
    EXPECT_TRUE(app.quitting);
    EXPECT_TRUE(dialogs_.closed_unanswered);
    // The app closed the picker with its dialog still open and forgot which button had asked.
    EXPECT_FALSE(app.folder_dialog.open_for);
}

TEST_F(Windows, TheFilesAlreadyThereAreAddedFromTheBoardsWindow) {
    const fs::path shots = dir_ / "shots";
    // A real encoded PNG, so the import job can decode it.
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(4, 4, {1, 2, 3, 255}));
    ASSERT_TRUE(png);
    testing::write_file(shots / "old.png", *png);
    BoardApp app = make_app();
    // Watching starts directly, without the window, so "old.png" is offered from the first frame.
    start_watching_folder(app, shots);
    app.boards_window.boards_open = true;
    ASSERT_TRUE(headless_.click_widget(app, "Boards", "Add the 1 already there"));
    // The file is read and stored on a job thread; a later frame places it, and only
    // then does it leave the files offered. The job may be done in any frame after the
    // click, so every frame until then is looked at.
    std::string left_early;
    const auto still_offered_until_placed = [&] {
        // Until both the frame and the image are items, the files offered must still be exactly
        // {"old.png"}; anything else is recorded as the file leaving early.
        if (app.board.items.size() < 2 && app.board.watch->skipped != std::vector<std::string>{"old.png"}) {
            left_early = std::to_string(app.board.watch->skipped.size()) + " offered, " +
                         std::to_string(app.board.items.size()) + " items";
        }
    };
    // Checked once before any frame as well, since the job may already be done by the first frame.
    still_offered_until_placed();
    EXPECT_TRUE(headless_.frames_until(app, [&] {
        still_offered_until_placed();
        return !watch_jobs_busy(app);
    }));
    EXPECT_EQ(left_early, "") << "the file left the files offered before it was placed";
    EXPECT_TRUE(app.board.watch->skipped.empty());
    // Two items: the watch frame and the imported image.
    EXPECT_EQ(app.board.items.size(), 2u);  // the frame and the image
    EXPECT_FALSE(headless_.find_widget(app, "Boards", "Add the 0 already there"));
    EXPECT_TRUE(headless_.find_widget(app, "Boards", "Stop watching"));
}

}  // namespace
}  // namespace plume
