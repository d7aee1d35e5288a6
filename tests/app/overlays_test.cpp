// The canvas overlays without a window: the texts they show, the colour picker's
// reading through crop, mirroring and turns, and the status message's life.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <span>

#include "app/geometry/item_geometry.h"
#include "app/canvas/hit_test.h"
#include "app/canvas/overlays.h"
#include "app/core/board_switch.h"
#include "headless.h"

namespace plume {
namespace {

using testing::FakeClock;

// Every frame here uses this 1280 x 800 rectangle at the origin as both the ImGui display size and
// the canvas, so the expected numbers below, such as the readout flip at 1280 - 10 or the help
// panel's left edge, are measured against it.
constexpr ScreenRect kCanvas{{0, 0}, {1280, 800}};

// Runs only the overlays inside one window of a headless ImGui frame and keeps what
// they drew.
class OverlayFrame {
public:
    // The scheduler runs on the fake clock with a callback that does nothing, so the tests read
    // its deadline instead of being woken by it.
    explicit OverlayFrame(const FakeClock& clock) : repaint_(clock.clock(), [] {}) {
        // This call is what sets fonts_ through the pointer it is given. It must therefore run
        // before any paint, which dereferences fonts_.
        ImFontAtlas& atlas = testing::shared_atlas(&fonts_);
        context_ = ImGui::CreateContext(&atlas);
        // GetIO works on the current ImGui context, so these settings take effect only once the
        // context exists.
        ImGuiIO& io = ImGui::GetIO();
        configure_imgui_io(io);
        io.DisplaySize = ImVec2(kCanvas.width(), kCanvas.height());
        // ImGui's NewFrame needs a positive DeltaTime, so a fixed 1/60 s is used; the fake clock,
        // not this value, drives the status message timing.
        io.DeltaTime = 1.0f / 60.0f;
    }
    // Copying is deleted because two copies would destroy the same context twice.
    ~OverlayFrame() { ImGui::DestroyContext(context_); }
    OverlayFrame(const OverlayFrame&) = delete;
    OverlayFrame& operator=(const OverlayFrame&) = delete;

    // The overlay window's vertices, and the repaint time that painting asked for, if any.
    struct Painted {
        std::vector<ImDrawVert> vertices;
        std::optional<MonoTime> repaint;
    };

    // Each call is one whole ImGui frame: the scheduler is cleared first, so the deadline returned
    // comes only from this frame's overlays.
    Painted paint(BoardApp& app, const FrameInput& input = {}) {
        repaint_.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io_size());
        // Without a title bar or background, only the overlays add vertices to this window's draw
        // list, so colour searches over them find nothing else.
        ImGui::Begin("overlays", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        std::vector<ViewportCommand> viewport;
        // The viewport commands are collected but never read.
        FrameContext frame{input, kCanvas, repaint_.handle(), uploader_, *fonts_, viewport};
        paint_canvas_overlays(app, frame, kCanvas);
        const ImDrawList& draw = *ImGui::GetWindowDrawList();
        // The vertices are copied while the window is still current, before End and Render.
        Painted painted{{draw.VtxBuffer.begin(), draw.VtxBuffer.end()}, std::nullopt};
        ImGui::End();
        ImGui::Render();
        // The deadline is read after Render, once everything painted in this frame has had its
        // chance to ask for a repaint.
        painted.repaint = repaint_.deadline();
        return painted;
    }

private:
    static ImVec2 io_size() { return ImGui::GetIO().DisplaySize; }
    RepaintScheduler repaint_;
    testing::FakeUploader uploader_;
    // Stays null until the constructor's shared_atlas call fills it in.
    UiFonts* fonts_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

// The bounds of the vertices drawn in exactly `color`, none when there are none.
std::optional<ScreenRect> bounds_of_color(const std::vector<ImDrawVert>& vertices, ImU32 color) {
    // Matching is on the exact packed colour, so a vertex of the same shape with a different alpha
    // is left out. The first match seeds a zero-size rectangle, and every later match widens it.
    std::optional<ScreenRect> bounds;
    for (const ImDrawVert& v : vertices) {
        if (v.col != color) continue;
        if (!bounds) bounds = ScreenRect{{v.pos.x, v.pos.y}, {v.pos.x, v.pos.y}};
        bounds->min = {std::min(bounds->min.x, v.pos.x), std::min(bounds->min.y, v.pos.y)};
        bounds->max = {std::max(bounds->max.x, v.pos.x), std::max(bounds->max.y, v.pos.y)};
    }
    return bounds;
}

class Overlays : public ::testing::Test {
protected:
    // Note id 1 keeps the board non-empty; EmptyBoardHint below shows that the hint depends only
    // on the item count.
    BoardApp make_app() {
        BoardApp app;
        app.clock = clock_.clock();
        app.board.items.push_back(testing::note_item(1));  // keeps the empty-board hint away
        return app;
    }
    // clock_ must be declared before overlays_, because members are built in declaration order and
    // overlays_ takes the clock in its initializer.
    FakeClock clock_;
    OverlayFrame overlays_{clock_};
};

// An image whose every pixel has its own colour: red = column, green = row.
RgbaImage numbered_image(std::uint32_t w, std::uint32_t h) {
    // Blue is the constant 7 and alpha is opaque. The byte casts wrap above 255, so the colours
    // name pixels uniquely only for sides up to 256.
    RgbaImage image(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 7, p[3] = 255;
        }
    }
    return image;
}

// ---- status bar -------------------------------------------------------------------

TEST(StatusBarText, ListsZoomItemsOpacityModeAndSelection) {
    struct Case {
        const char* name;
        float zoom;
        std::size_t items;
        float opacity;
        bool on_top;
        bool crop;
        std::size_t selected;
        const char* expected;
    };
    // The parts are joined by "  ·  " in a fixed order: zoom, item count, opacity (only when below
    // 1), then "on top" or the crop hint, then the selection. A zoom of 0.333 is rounded to 33%.
    const Case cases[] = {
        {"plain", 1.0f, 0, 1.0f, false, false, 0, "100%  \u00B7  0 items"},
        {"one item stays plural", 2.5f, 1, 1.0f, false, false, 0, "250%  \u00B7  1 items"},
        {"zoom rounds", 0.333f, 3, 1.0f, false, false, 0, "33%  \u00B7  3 items"},
        {"opacity below one", 1.0f, 3, 0.5f, false, false, 0, "100%  \u00B7  3 items  \u00B7  opacity 50%"},
        {"on top wins over crop", 1.0f, 3, 1.0f, true, true, 0, "100%  \u00B7  3 items  \u00B7  on top"},
        {"crop hint", 1.0f, 3, 1.0f, false, true, 0,
         "100%  \u00B7  3 items  \u00B7  CROP: drag over the image, Enter when done"},
        {"selection", 1.0f, 3, 1.0f, false, false, 2, "100%  \u00B7  3 items  \u00B7  2 selected"},
        {"everything", 0.5f, 4, 0.25f, true, false, 1,
         "50%  \u00B7  4 items  \u00B7  opacity 25%  \u00B7  on top  \u00B7  1 selected"},
    };
    for (const Case& c : cases) {
        BoardApp app;
        app.board.view.zoom = c.zoom;
        // Items get ids 1..items and the selection gets ids 1..selected, so in every case the
        // selected ids are real items.
        for (std::size_t i = 0; i < c.items; ++i) app.board.items.push_back(testing::note_item(i + 1));
        app.board.window.opacity = c.opacity;
        app.board.window.always_on_top = c.on_top;
        // Only the two crop cases set this, and both have three notes, so id 1 exists.
        if (c.crop) app.crop_item = 1;
        for (std::size_t i = 0; i < c.selected; ++i) app.selection.insert(i + 1);
        EXPECT_EQ(status_bar_text(app), c.expected) << c.name;
    }
}

// ---- help and hint ------------------------------------------------------------

TEST(HelpText, HasThirtyTwoLinesWithoutAFinalLineFeed) {
    const std::string_view help = help_text();
    // The size counts bytes, and "°" and "…" take more than one byte each in UTF-8. The 31 line
    // feeds, with no final one, make 32 lines.
    EXPECT_EQ(help.size(), 1350u);
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 31);
    EXPECT_NE(help.back(), '\n');
    // Descriptions start at column 23: "Drag & drop / Ctrl+V" is 20 characters followed by 3
    // spaces.
    EXPECT_TRUE(help.starts_with("Drag & drop / Ctrl+V   add images\nScroll / pinch         zoom\n"));
    EXPECT_NE(help.find("\nR / Shift+R            rotate 90\u00B0 cw / ccw\n"), std::string_view::npos);
    EXPECT_NE(help.find("\nHold Q                 radial menu: find similar, web\u2026\n"), std::string_view::npos);
    EXPECT_TRUE(help.ends_with("\n1                      zoom 100%\nH                      toggle this help"));
}

TEST(HelpText, SplitsIntoKeysAndDescriptionsEvenWhereOnlyOneSpaceParts) {
    const std::span<const HelpLine> lines = help_lines();
    // Keys and descriptions are normally split at a run of two or more spaces. "Right/middle/Space
    // drag" is itself 23 characters, so only one space separates it from "pan", and the split has
    // to handle that case too.
    ASSERT_EQ(lines.size(), 32u);
    const struct {
        std::size_t line;
        std::string_view keys;
        std::string_view description;
    } cases[] = {
        {0, "Drag & drop / Ctrl+V", "add images"},
        {2, "Right/middle/Space drag", "pan"},  // the widest key, one space before its text
        {14, "Hold Q", "radial menu: find similar, web\u2026"},
        {28, "Ctrl+Z / Ctrl+Shift+Z", "undo / redo"},
        {31, "H", "toggle this help"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines[c.line].keys, c.keys) << c.line;
        EXPECT_EQ(lines[c.line].description, c.description) << c.line;
    }
    for (const HelpLine& line : lines) {
        EXPECT_FALSE(line.description.empty()) << line.keys;
        // No key keeps its padding: a double space left inside a key would mean the split was
        // taken at the wrong place.
        EXPECT_EQ(line.keys.find("  "), std::string_view::npos) << line.keys;
    }
}

TEST_F(Overlays, TheHelpsDescriptionsStartRightOfTheWidestKey) {
    BoardApp app = make_app();
    app.show_help = true;
    const std::vector<ImDrawVert> vertices = overlays_.paint(app).vertices;
    // The glyphs of the help, row by row: the key column's right end, and where each
    // row's description starts (the first glyph after a gap of two spaces or more).
    const ImU32 help = IM_COL32(200, 200, 200, 255);
    // The leftmost help-coloured vertex is the panel's text left edge, and the topmost one is used
    // as the top of the first row.
    const std::optional<ScreenRect> all = bounds_of_color(vertices, help);
    ASSERT_TRUE(all);
    UiFonts* fonts = nullptr;
    testing::shared_atlas(&fonts);
    ImFont* mono = fonts->pick(FontFamily::Monospace, 12.0f);
    // No wrap limit is given, so the width of the whole string is measured in the 12-point
    // monospace font used for the help.
    const auto width = [&](std::string_view t) { return mono->CalcTextSizeA(12.0f, FLT_MAX, 0, t.data(), t.data() + t.size()).x; };
    const float keys = width("Right/middle/Space drag");
    const float gap = width("  ");
    // Line 3's description "pan" starts a full gap right of its key, not one space.
    const float row3_top = all->min.y + 2 * 12.0f;
    float pan_left = FLT_MAX;
    for (const ImDrawVert& v : vertices) {
        // Only glyphs lying more than 1 point right of the key column on that row are counted, so
        // the last glyphs of the key itself are skipped.
        if (v.col == help && v.pos.y >= row3_top && v.pos.y < row3_top + 12.0f && v.pos.x > all->min.x + keys + 1.0f) {
            pan_left = std::min(pan_left, v.pos.x);
        }
    }
    EXPECT_GE(pan_left, all->min.x + keys + gap - 1.0f);
    // The panel spans the widest line, and it ends 10 points inside the canvas's right edge.
    float widest = 0;
    // Each row is as wide as the widest key, plus the two-space gap, plus its own description. The
    // panel's text must start 18 points left of that widest row's width, measured from the
    // canvas's right edge.
    for (const HelpLine& line : help_lines()) widest = std::max(widest, keys + gap + width(line.description));
    EXPECT_NEAR(all->min.x, kCanvas.max.x - 18.0f - widest, 1.0f);
}

TEST_F(Overlays, TheStatusMessageSitsAboveTheAlignToolbarWhileItShows) {
    BoardApp app = make_app();
    // With ids 2 and 3 both selected, the second case gets the align toolbar, which the first
    // case, with a single item, does not.
    app.board.items.push_back(testing::image_item(2, "a.png", {0, 0}, {10, 10}));
    app.board.items.push_back(testing::image_item(3, "b.png", {20, 0}, {10, 10}));
    const struct {
        const char* what;
        Selection selection;
        float bottom;
    } cases[] = {
        {"no toolbar", {2}, kCanvas.max.y - 24.0f},
        {"the toolbar for two items", {2, 3}, kCanvas.max.y - 64.0f - 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.selection = c.selection;
        // The status message is set again in each case, so every paint shows a fresh message.
        set_status(app, "Values: 3 tones");
        EXPECT_EQ(status_message_bottom(app, kCanvas), c.bottom);
        // White vertices are taken to be the message text; its bottom must lie within 15 points
        // above the expected line and not more than half a point below it.
        const std::optional<ScreenRect> text = bounds_of_color(overlays_.paint(app).vertices, IM_COL32(255, 255, 255, 255));
        ASSERT_TRUE(text);
        EXPECT_LE(text->max.y, c.bottom + 0.5f);
        EXPECT_GT(text->max.y, c.bottom - 15.0f);
    }
}

TEST(CanvasParts, WhatIsLeftOfTheCanvasOutsideTheWindows) {
    // The canvas area is 100 x 80 = 8000. The edge case clips (80,-10)-(130,40) to
    // (80,0)-(100,40), which is 20 x 40 = 800. The two overlapping covers remove 2500 + 2500 -
    // 625.
    const ScreenRect canvas{{0, 0}, {100, 80}};
    const struct {
        const char* what;
        std::vector<ScreenRect> covers;
        float area;
    } cases[] = {
        {"no window", {}, 8000},
        {"a window in the middle", {{{20, 20}, {60, 50}}}, 8000 - 1200},
        {"a window over an edge", {{{80, -10}, {130, 40}}}, 8000 - 800},
        {"a window beside the canvas", {{{200, 0}, {300, 80}}}, 8000},
        {"two overlapping windows", {{{0, 0}, {50, 50}}, {{25, 25}, {75, 75}}}, 8000 - 2500 - 2500 + 625},
        {"a window over all of it", {{{-5, -5}, {200, 200}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ScreenRect> parts = canvas_parts_outside(canvas, c.covers);
        float area = 0;
        for (const ScreenRect& part : parts) {
            area += part.width() * part.height();
            EXPECT_GE(part.min.x, canvas.min.x);
            EXPECT_LE(part.max.x, canvas.max.x);
            EXPECT_GE(part.min.y, canvas.min.y);
            EXPECT_LE(part.max.y, canvas.max.y);
            for (const ScreenRect& cover : c.covers) {
                // The comparisons are strict, so a part that only shares an edge with a cover does
                // not count as overlapping it.
                const bool overlap = part.min.x < cover.max.x && cover.min.x < part.max.x &&
                                     part.min.y < cover.max.y && cover.min.y < part.max.y;
                EXPECT_FALSE(overlap);
            }
        }
        // The loop never compares parts with each other, so the total area is what exposes
        // double-covered ground: parts that overlapped would sum to more than the free area.
        EXPECT_FLOAT_EQ(area, c.area);  // the parts do not overlap each other either
    }
}

TEST(EmptyBoardHint, ShowsOnlyWhileTheBoardHasNoItems) {
    BoardApp app;
    EXPECT_TRUE(shows_empty_board_hint(app));
    // An item far off the canvas still counts: the board is not empty.
    app.board.items.push_back(testing::image_item(1, "a.png", {1e6f, 1e6f}, {10, 10}));
    EXPECT_FALSE(shows_empty_board_hint(app));
}

// ---- status message -------------------------------------------------------------

TEST_F(Overlays, StatusMessageShowsForThreeSecondsWithQuarterSecondRepaints) {
    BoardApp app = make_app();
    set_status(app, "Crop done");
    clock_.advance(2.9);
    // It is the paint call itself that drops an expired message, which is why app.status is
    // checked after painting. At 2.9 s the message is still showing, and a repaint is asked for a
    // quarter second later.
    const OverlayFrame::Painted shown = overlays_.paint(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Crop done");
    EXPECT_EQ(shown.repaint, clock_.now() + seconds(0.25));

    clock_.advance(0.1);  // exactly 3 s after it was set
    const OverlayFrame::Painted gone = overlays_.paint(app);
    EXPECT_FALSE(app.status);
    // Once the message is gone, no repaint is requested and the message's vertices are no longer
    // drawn.
    EXPECT_FALSE(gone.repaint);
    EXPECT_LT(gone.vertices.size(), shown.vertices.size());
}

TEST(StatusMessage, TheRealFrameRemovesItOnTime) {
    FakeClock clock;
    // This is a plain TEST rather than TEST_F, so no OverlayFrame context exists alongside the
    // Headless one.
    testing::Headless headless(clock);  // a context of its own, without the overlay fixture's
    BoardApp app;
    app.clock = clock.clock();
    set_status(app, "Saved");
    clock.advance(2.9);
    const testing::FrameResult shown = headless.frame(app);
    EXPECT_TRUE(app.status);
    ASSERT_TRUE(shown.repaint);
    // The real frame may ask for a repaint sooner than 0.25 s, but never later.
    EXPECT_LE(*shown.repaint, clock.now() + seconds(0.25));
    // 2.9 + 0.25 = 3.15 s, which is past the 3 s life, so the next frame removes the message.
    clock.advance(0.25);
    headless.frame(app);
    EXPECT_FALSE(app.status);
}

// A board whose board.json could not be loaded says so in the status bar, in the
// warning colour after the plain text, long after the start's status message has
// gone, and stops saying so once another board is opened.
TEST_F(Overlays, ABoardThatFailedToLoadWarnsInTheStatusBarUntilAnotherOpens) {
    testing::TempDir dir;
    testing::write_file(dir / "broken" / "board.json", {'{', 'x'});
    BoardApp app;
    app.clock = clock_.clock();
    take_over_board(app, dir / "broken");
    const std::string notice = "board.json could not be loaded (key must be a string at line 1 column 2), so this board is not saved";
    ASSERT_EQ(status_bar_warning(app), notice);
    EXPECT_EQ(status_bar_plain_text(app), "100%  \u00B7  0 items");
    EXPECT_EQ(status_bar_text(app), status_bar_plain_text(app) + "  \u00B7  " + notice);

    // After 60 s the 3 s status message is long gone, yet the warning is still drawn, because it
    // comes from the board's load state rather than from app.status.
    clock_.advance(60.0);
    const OverlayFrame::Painted later = overlays_.paint(app);
    EXPECT_FALSE(app.status);
    const std::optional<ScreenRect> warning = bounds_of_color(later.vertices, kStatusBarWarningColor);
    // The plain part of the status bar is drawn in grey 140; the test finds it by that colour.
    const std::optional<ScreenRect> plain = bounds_of_color(later.vertices, IM_COL32(140, 140, 140, 255));
    ASSERT_TRUE(warning) << "the warning is not drawn in its colour";
    ASSERT_TRUE(plain);
    // The warning starts where the plain text ends (within 1 point), and the two bottoms lie
    // within 4 points of each other, so both are on one line.
    EXPECT_LE(plain->max.x, warning->min.x + 1.0f);  // on the same line, after the plain text
    EXPECT_NEAR(plain->max.y, warning->max.y, 4.0f);
    EXPECT_GT(warning->width(), 200.0f);

    // open_board needs a FrameContext. This one is built from its own scheduler, uploader and
    // default-constructed fonts, apart from OverlayFrame's.
    FrameInput input;
    std::vector<ViewportCommand> viewport;
    RepaintScheduler repaint(clock_.clock(), [] {});
    testing::FakeUploader uploader;
    UiFonts fonts;
    FrameContext frame{input, kCanvas, repaint.handle(), uploader, fonts, viewport};
    // Nothing was written under "fine", so the board opened there has no board.json, and saving is
    // allowed again.
    open_board(app, frame, dir / "fine");
    ASSERT_TRUE(app.may_save());
    EXPECT_EQ(status_bar_warning(app), std::nullopt);
    EXPECT_EQ(status_bar_text(app), "100%  \u00B7  0 items");
    clock_.advance(60.0);
    EXPECT_FALSE(bounds_of_color(overlays_.paint(app).vertices, kStatusBarWarningColor));
}

TEST(StatusMessage, ShowsWhileLessThanThreeSecondsOld) {
    const MonoTime set_at{seconds(100)};
    const StatusMessage status{"x", set_at};
    // The boundary is exclusive: a message showing at an age of 2.999 s is no longer showing at
    // exactly 3.0 s.
    EXPECT_TRUE(status_message_showing(status, set_at));
    EXPECT_TRUE(status_message_showing(status, set_at + seconds(2.999)));
    EXPECT_FALSE(status_message_showing(status, set_at + seconds(3.0)));
}

// ---- colour picker: sampling --------------------------------------------------

TEST(PickerSample, FindsTheStoredPixelOfARotatedMirroredCroppedImage) {
    // The right half of a 4 x 2 image, turned once clockwise and mirrored: its stored
    // top-right pixel (3, 0) ends up in the bottom-left quarter of the item.
    Item item = testing::image_item(1, "a.png", {0, 0}, {100, 100});
    // The crop keeps the right half, columns 2 and 3; rotation 1 is a quarter turn clockwise.
    item.crop = {0.5f, 0.0f, 1.0f, 1.0f};
    item.rotation = 1;
    item.flip_x = true;
    const ScreenRect rect{{10, 20}, {110, 120}};
    // The point (35, 95) is (25, 75) inside the 100 x 100 rectangle, which is its bottom-left
    // quarter. The expected red 3 and green 0 name stored pixel (3, 0).
    const std::optional<Rgb> color = sample_picker_copy(numbered_image(4, 2), item, rect, {35, 95});
    EXPECT_EQ(color, (Rgb{3, 0, 7}));
}

TEST(PickerSample, ReadsEveryVisiblePixelWhereTheImageShowsIt) {
    // Each visible pixel's centre is placed on the screen by the forward geometry;
    // the picker must read that same pixel back, for every orientation.
    const RgbaImage copy = numbered_image(8, 4);
    const ScreenRect rect{{40, 30}, {340, 230}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (bool flip : {false, true}) {
            Item item = testing::image_item(1, "a.png", {0, 0}, {300, 200});
            // The crop shows columns 2..7 and rows 2..3 of the 8 x 4 image, which are exactly the
            // pixels the loops below visit.
            item.crop = {0.25f, 0.5f, 1.0f, 1.0f};
            // Adding 4 checks that the rotation is taken modulo 4.
            item.rotation = std::uint8_t(rotation + 4);  // used modulo 4
            item.flip_x = flip;
            const OrientedCrop crop = crop_rect_oriented(item);
            for (std::uint32_t y = 2; y < 4; ++y) {
                for (std::uint32_t x = 2; x < 8; ++x) {
                    // Each pixel centre is placed with the forward mapping, then scaled from the
                    // oriented crop's range onto the screen rectangle. The picker must invert all
                    // of this to name the same pixel.
                    const ScreenPoint shown = displayed_fraction(item, (float(x) + 0.5f) / 8, (float(y) + 0.5f) / 4);
                    const ScreenPoint p{rect.min.x + (shown.x - crop.u_min) / (crop.u_max - crop.u_min) * rect.width(),
                                        rect.min.y + (shown.y - crop.v_min) / (crop.v_max - crop.v_min) * rect.height()};
                    EXPECT_EQ(sample_picker_copy(copy, item, rect, p), (Rgb{std::uint8_t(x), std::uint8_t(y), 7}))
                        << "rotation " << rotation << " flip " << flip << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(PickerSample, EdgesClampToTheImageAndAnEmptyCopyGivesNothing) {
    const Item item = testing::image_item(1, "a.png", {0, 0}, {100, 100});
    const ScreenRect rect{{0, 0}, {100, 100}};
    const RgbaImage copy = numbered_image(4, 4);
    EXPECT_EQ(sample_picker_copy(copy, item, rect, {0, 0}), (Rgb{0, 0, 7}));
    // The bottom-right corner maps to fraction 1, which would be column 4 of a 4-wide image; it is
    // clamped to pixel (3, 3).
    EXPECT_EQ(sample_picker_copy(copy, item, rect, {100, 100}), (Rgb{3, 3, 7}));
    // A zero-size rectangle gives 0/0 fractions, and the picker still returns pixel (0, 0) rather
    // than failing.
    EXPECT_EQ(sample_picker_copy(copy, item, ScreenRect{{5, 5}, {5, 5}}, {5, 5}), (Rgb{0, 0, 7}));  // NaN
    // An empty copy gives no colour at all.
    EXPECT_FALSE(sample_picker_copy(RgbaImage{}, item, rect, {50, 50}));
}

// ---- hit test ---------------------------------------------------------------------

TEST(HitTest, PinnedFirstThenTopmostItemsThenFrameTitleBars) {
    BoardApp app;
    // At zoom 2, world coordinates double on screen.
    app.board.view = View{{0, 0}, 2.0f};
    Item frame = testing::image_item(1, "", {0, 0}, {200, 200});  // 400 x 400 on screen
    frame.kind = kind::Frame{"refs"};
    Item inside = testing::image_item(2, "a.png", {50, 50}, {50, 50});
    Item above = testing::image_item(3, "b.png", {60, 60}, {50, 50});
    Item pinned = testing::image_item(4, "c.png", {0, 0}, {1, 1});
    pinned.pinned = PinnedRect{500, 0, 100, 100};
    Item under_pin = testing::image_item(5, "d.png", {250, 0}, {50, 50});  // 500..600 on screen
    // Later items stack higher. The pinned item is first in the list, yet it still wins over
    // under_pin, which covers the same screen square 500..600.
    app.board.items = {pinned, frame, inside, above, under_pin};

    struct Case {
        const char* name;
        ScreenPoint at;
        std::optional<std::uint64_t> expected;
    };
    // The frame's title bar is 34 x 2 = 68 high: y 67 hits it, and y 69 lies on the frame body,
    // which is not hit. "above" spans 120..220 on screen and "inside" spans 100..200, so (150,
    // 150) lies on both and (105, 105) only on "inside".
    const Case cases[] = {
        {"pinned item over a later one", {550, 50}, 4},
        {"topmost of two overlapping items", {150, 150}, 3},
        {"lower item where only it lies", {105, 105}, 2},
        {"frame title bar, 34 x zoom high", {300, 67}, 1},
        {"frame below its title bar", {300, 69}, std::nullopt},
        {"item edges count", {100, 100}, 2},
        {"background", {900, 700}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_test_item(app, {0, 0}, c.at), c.expected) << c.name;
}

TEST(HitTest, AShortFrameIsFoundOverItsWholeHeight) {
    BoardApp app;
    Item frame = testing::image_item(1, "", {10, 10}, {100, 20});
    frame.kind = kind::Frame{""};
    app.board.items = {frame};
    // The frame is only 20 high, less than a title bar, yet it is hit down to its own bottom edge
    // and no further.
    EXPECT_EQ(hit_test_item(app, {5, 5}, {20, 35}), 1u);   // bottom edge at 5 + 10 + 20
    EXPECT_FALSE(hit_test_item(app, {5, 5}, {20, 36}));
}

// ---- colour picker: what lies under the pointer -------------------------------

TEST(PickerColor, ReadsPalettesAndImageCopiesButNotNotesFramesOrMissingCopies) {
    BoardApp app;
    Item horizontal = testing::image_item(1, "", {0, 0}, {300, 60});
    // The 300 x 60 palette is cut along x into 100-wide strips: x 150 lies in the second strip,
    // and x 100 on the shared edge goes to the first.
    horizontal.kind = kind::Palette{{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}};
    Item vertical = testing::image_item(2, "", {400, 0}, {60, 300});
    // The 60 x 300 palette is cut along y, so y 250 falls in the third strip, 200..300.
    vertical.kind = kind::Palette{{{0, 10, 0}, {0, 20, 0}, {0, 30, 0}}};
    Item empty_palette = testing::image_item(3, "", {0, 400}, {100, 100});
    empty_palette.kind = kind::Palette{};
    Item note = testing::note_item(4);
    note.pos = {600, 0};
    Item frame = testing::image_item(5, "", {600, 400}, {300, 300});
    frame.kind = kind::Frame{"refs"};
    Item study = testing::image_item(6, "b.png", {1000, 0}, {100, 100});
    study.analysis = Analysis::Values3;  // shown as a study view, read from the plain copy
    Item unloaded = testing::image_item(7, "c.png", {1000, 200}, {100, 100});
    Item pending = testing::image_item(8, "d.png", {1000, 400}, {100, 100});
    app.board.items = {horizontal, vertical, empty_palette, note, frame, study, unloaded, pending};
    app.view_images.emplace("b.png", testing::solid_image(2, 2, {200, 100, 50, 255}));
    // c.png has a loaded texture but no copy in view_images, so it can give no colour.
    app.view_textures.emplace("b.png", texture_state::Loaded{Texture(nullptr, 1, 2, 2)});
    app.view_textures.emplace("c.png", texture_state::Loaded{Texture(nullptr, 2, 2, 2)});
    // A copy kept while the plain view is made again (let go by the budget, a board
    // switch back) reads nothing over the placeholder.
    app.view_images.emplace("d.png", testing::solid_image(2, 2, {9, 9, 9, 255}));
    // d.png has a copy, but its texture is Pending, so the picker reads nothing.
    app.view_textures.emplace("d.png", texture_state::Pending{});

    struct Case {
        const char* name;
        ScreenPoint at;
        std::optional<Rgb> expected;
    };
    const Case cases[] = {
        {"horizontal strip", {150, 30}, Rgb{20, 0, 0}},
        {"shared edge gives the first strip", {100, 30}, Rgb{10, 0, 0}},
        {"vertical strip", {430, 250}, Rgb{0, 30, 0}},
        {"palette without colours", {50, 450}, std::nullopt},
        {"note", {650, 20}, std::nullopt},
        {"frame title bar", {650, 410}, std::nullopt},
        {"inside a frame, on the background", {650, 600}, std::nullopt},
        {"background", {1200, 700}, std::nullopt},
        {"image in a study view", {1050, 50}, Rgb{200, 100, 50}},
        {"image without its copy", {1050, 250}, std::nullopt},
        {"image whose plain view is not loaded", {1050, 450}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(picker_color(app, {0, 0}, c.at), c.expected) << c.name;
}

TEST(PickerReadout, DescribesTheColourInHexHsvAndLightness) {
    struct Case {
        Rgb color;
        const char* expected;
    };
    const Case cases[] = {
        {{255, 0, 0}, "#FF0000\nH 0\u00B0  S 100%  V 100%\nValue (L*) 53"},
        {{0, 0, 255}, "#0000FF\nH 240\u00B0  S 100%  V 100%\nValue (L*) 32"},
        {{0, 0, 0}, "#000000\nH 0\u00B0  S 0%  V 0%\nValue (L*) 0"},
        {{255, 0, 255}, "#FF00FF\nH 300\u00B0  S 100%  V 100%\nValue (L*) 60"},  // hue wraps below 0
        {{128, 64, 32}, "#804020\nH 20\u00B0  S 75%  V 50%\nValue (L*) 35"},
        {{200, 200, 200}, "#C8C8C8\nH 0\u00B0  S 0%  V 78%\nValue (L*) 81"},
    };
    // Hex is upper case, and the HSV and L* values are rounded. For (128, 64, 32): V = 128/255 =
    // 50%, S = (128-32)/128 = 75%, and H = 60 x (64-32)/(128-32) = 20°.
    for (const Case& c : cases) EXPECT_EQ(picker_readout_text(c.color), c.expected);
}

TEST(PickerReadout, FlipsToThePointersOtherSideNearTheRightAndBottomEdges) {
    const ScreenPoint box{200, 50};
    struct Case {
        const char* name;
        ScreenPoint pointer;
        ScreenPoint expected;
    };
    // The box goes 18 points right of and below the pointer. When that would pass 10 points inside
    // an edge, it flips to 18 points on the other side: 1100 - 18 - 200 = 882, and on y, 750 + 18
    // + 50 = 818 > 790, so 750 - 68 = 682.
    const Case cases[] = {
        {"room on both axes", {100, 100}, {118, 118}},
        {"near the right edge only", {1100, 100}, {882, 118}},
        {"near the bottom-right corner", {1100, 750}, {882, 682}},
        {"just fits", {1052, 722}, {1070, 740}},  // 1070 + 200 + 10 = 1280, not past
    };
    for (const Case& c : cases) EXPECT_EQ(readout_box_top_left(c.pointer, box, kCanvas), c.expected) << c.name;
}

TEST_F(Overlays, PickerDrawsOnlyOverAColourAndSamplesThePlainCopy) {
    BoardApp app = make_app();
    app.board.items.push_back(testing::image_item(2, "a.png", {100, 100}, {200, 200}));
    app.view_images.emplace("a.png", testing::solid_image(4, 4, {250, 10, 20, 255}));
    app.view_textures.emplace("a.png", texture_state::Loaded{Texture(nullptr, 1, 4, 4)});
    FrameInput input;
    input.pointer = ScreenPoint{20, 20};  // over the note
    // The count with the picker off is the baseline; over a note the picker must add nothing to
    // it.
    const std::size_t without = overlays_.paint(app, input).vertices.size();
    app.color_picker = true;
    EXPECT_EQ(overlays_.paint(app, input).vertices.size(), without);  // no readout, no ring
    input.pointer = ScreenPoint{150, 150};
    const OverlayFrame::Painted over_image = overlays_.paint(app, input);
    const std::optional<ScreenRect> swatch = bounds_of_color(over_image.vertices, IM_COL32(250, 10, 20, 255));
    ASSERT_TRUE(swatch);
    // The swatch appears in the copy's exact colour at 150 + 18, so the colour is read from
    // view_images.
    EXPECT_NEAR(swatch->min.x, 168, 1);  // pointer + 18
    EXPECT_NEAR(swatch->min.y, 168, 1);
}

// ---- drag rectangle and drop highlight ----------------------------------------

TEST_F(Overlays, BoxSelectionAndCropDragDrawTheSameRectangle) {
    BoardApp app = make_app();
    FrameInput input;
    input.pointer = ScreenPoint{100, 80};
    // The box-select and crop fill is found by this exact colour, which is drawn only while one of
    // those two gestures is active.
    const ImU32 fill = IM_COL32(11, 19, 31, 31);
    EXPECT_FALSE(bounds_of_color(overlays_.paint(app, input).vertices, fill));
    for (const Gesture& g : {Gesture{gesture::BoxSelect{{300, 200}, false}}, Gesture{gesture::Crop{{300, 200}}}}) {
        app.gesture = g;
        const std::optional<ScreenRect> drawn = bounds_of_color(overlays_.paint(app, input).vertices, fill);
        ASSERT_TRUE(drawn);
        // The gesture's start (300, 200) and the pointer (100, 80) are ordered into min and max,
        // whichever way the drag went.
        EXPECT_EQ(*drawn, (ScreenRect{{100, 80}, {300, 200}}));
    }
    // A pan gesture draws no rectangle.
    app.gesture = gesture::Pan{};
    EXPECT_FALSE(bounds_of_color(overlays_.paint(app, input).vertices, fill));
}

TEST_F(Overlays, HoveredFilesOutlineTheCanvasInside) {
    BoardApp app = make_app();
    // The drop outline's accent colour is absent until files hover over the window.
    const ImU32 accent = IM_COL32(90, 160, 255, 255);
    EXPECT_FALSE(bounds_of_color(overlays_.paint(app).vertices, accent));
    FrameInput input;
    input.hovered_files = {"/tmp/a.png"};
    const std::optional<ScreenRect> outline = bounds_of_color(overlays_.paint(app, input).vertices, accent);
    ASSERT_TRUE(outline);
    // A 3-point stroke just inside the canvas shrunk by 6 (its antialiased fringe
    // reaches a little further out).
    EXPECT_GT(outline->min.x, 4.0f);
    EXPECT_LT(outline->min.x, 7.0f);
    EXPECT_GT(outline->min.y, 4.0f);
    EXPECT_LT(outline->min.y, 7.0f);
    EXPECT_GT(outline->max.x, kCanvas.max.x - 7.0f);
    EXPECT_LT(outline->max.x, kCanvas.max.x - 4.0f);
    EXPECT_GT(outline->max.y, kCanvas.max.y - 7.0f);
    EXPECT_LT(outline->max.y, kCanvas.max.y - 4.0f);
}

}  // namespace
}  // namespace plume
