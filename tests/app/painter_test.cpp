// The canvas painter without a window: paint order, culling and texture requests,
// the grid, badges, palette labels, note heights, outlines and search dimming,
// checked on the draw list the painter fills.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/canvas/canvas.h"
#include "app/canvas/overlays.h"
#include "app/canvas/painter_colors.h"
#include "app/canvas/painter_items.h"
#include "app/canvas/painter_order.h"
#include "app/canvas/painter_shapes.h"
#include "app/geometry/item_geometry.h"
#include "app/organize/search.h"
#include "app/jobs/view_images.h"
#include "board/look.h"
#include "headless.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::TempDir;

// One vertex copied out of the draw list: its screen position and packed colour. The tests find
// shapes by their exact colour, and a plain filled rectangle adds four vertices of one colour, so
// counts of four, or four per strip or band, stand for single quads.
struct Vertex {
    float x;
    float y;
    ImU32 col;
};

// Paints one frame of the board into a plain window and keeps the vertices.
class Painter : public ::testing::Test {
protected:
    // Each test gets a fresh toolkit context on the shared font atlas, which also fills fonts_.
    // The display size matches canvas_, and a non-zero frame time lets every paint start a new
    // frame. A failed assertion here ends SetUp before the board app is built, and the test body
    // does not run.
    void SetUp() override {
        ImFontAtlas& atlas = testing::shared_atlas(&fonts_);
        context_ = ImGui::CreateContext(&atlas);
        ImGuiIO& io = ImGui::GetIO();
        // With no settings file name, the toolkit neither reads nor writes window settings between
        // runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        // The board's images folder has to exist before board_app_new is handed the temporary
        // directory.
        ASSERT_TRUE(ensure_images_folder(dir_.path()));
        app_ = board_app_new(dir_.path(), clock_.clock());
    }
    // The context is created in SetUp for each test, so it is destroyed here each time.
    void TearDown() override { ImGui::DestroyContext(context_); }

    // Runs one whole frame: a window without decoration or background that covers the canvas, then
    // paint_board, then Render, so the next call can begin a new frame. Only vertices appended by
    // paint_board are returned. As a side effect, drawn_textures_ is refilled with the texture ids
    // of the draw commands that painting used.
    std::vector<Vertex> paint(const FrameInput& input = {}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        // Viewport commands that the painter emits are collected here and then dropped; no test
        // looks at them.
        std::vector<ViewportCommand> viewport;
        FrameContext frame{input, canvas_, repaint_.handle(), uploader_, *fonts_, viewport};
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Vertices already in the buffer before painting are skipped, so counts cover the board
        // alone.
        const int first = draw->VtxBuffer.Size;
        // The painter may append to the command that is already open, so the scan starts at the
        // last existing command. The max with 0 below covers a buffer that has no commands yet.
        const int first_cmd = draw->CmdBuffer.Size - 1;
        paint_board(app_, frame, canvas_);
        std::vector<Vertex> out;
        for (int i = first; i < draw->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = draw->VtxBuffer[i];
            out.push_back({v.pos.x, v.pos.y, v.col});
        }
        drawn_textures_.clear();
        for (int i = std::max(first_cmd, 0); i < draw->CmdBuffer.Size; ++i) {
            const ImDrawCmd& cmd = draw->CmdBuffer[i];
            // Commands that draw no elements are left out, so a texture counts as drawn only if
            // some triangle used it.
            if (cmd.ElemCount > 0) drawn_textures_.push_back(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
        }
        ImGui::End();
        ImGui::Render();
        return out;
    }

    // Whether the last frame drew anything with the texture of this id.
    bool drew_texture(std::uintptr_t id) const {
        return std::find(drawn_textures_.begin(), drawn_textures_.end(), id) != drawn_textures_.end();
    }
    // Replaces any earlier state for the same file and view mode, so a test can move a view from
    // pending to loaded to failed between frames.
    void set_view(const std::string& file, ViewMode mode, TextureState state) {
        app_.view_textures.insert_or_assign(view_texture_key(mode, file), std::move(state));
    }
    // A 64×64 texture from the fake uploader under the given id, so drew_texture can pick it out.
    TextureState loaded(std::uintptr_t id) { return texture_state::Loaded{Texture(&uploader_, id, 64, 64)}; }

    // Installs a loaded view texture for the item's current view.
    void load_texture(const Item& item) {
        // view_mode_of picks the key, so a grayscale item gets its Gray view rather than the plain
        // one. The id is always 0x42.
        app_.view_textures.insert_or_assign(view_texture_key(view_mode_of(item), item.file),
                                            texture_state::Loaded{Texture(&uploader_, 0x42, 64, 64)});
    }

    static std::size_t count(const std::vector<Vertex>& vs, ImU32 col) {
        return std::size_t(std::count_if(vs.begin(), vs.end(), [&](const Vertex& v) { return v.col == col; }));
    }
    // Returns -1e9 when no vertex has the colour, so a lower-bound check such as the one on the
    // resize handle then fails.
    static float max_x(const std::vector<Vertex>& vs, ImU32 col) {
        float m = -1e9f;
        for (const Vertex& v : vs) {
            if (v.col == col) m = std::max(m, v.x);
        }
        return m;
    }

    // Members are built in declaration order, and repaint_ reads clock_, so clock_ has to stay
    // above it. app_ is only filled in SetUp, after the images folder exists.
    TempDir dir_;
    FakeClock clock_;
    RepaintScheduler repaint_{clock_.clock(), [] {}};
    testing::FakeUploader uploader_;
    UiFonts* fonts_ = nullptr;
    ImGuiContext* context_ = nullptr;
    // The canvas is the whole 1280×800 window, starting at the origin.
    ScreenRect canvas_{{0, 0}, {1280, 800}};
    BoardApp app_;
    std::vector<std::uintptr_t> drawn_textures_;  // of the last paint, by draw command
};

// Starts from an image item with no file and swaps in the given kind, giving frames, palettes and
// other kinds with set geometry.
Item of_kind(std::uint64_t id, Kind kind, Vec2 pos, Vec2 size) {
    Item item = testing::image_item(id, "", pos, size);
    item.kind = std::move(kind);
    return item;
}

TEST(PainterOrder, PinnedFramesGoOnTopAndUnpinnedFramesUnderEverything) {
    std::vector<Item> items;
    items.push_back(testing::image_item(1, "a.png", {0, 0}, {10, 10}));
    items.push_back(of_kind(2, kind::Frame{"pinned"}, {0, 0}, {10, 10}));
    items.back().pinned = PinnedRect{0, 0, 10, 10};
    items.push_back(of_kind(3, kind::Frame{"under"}, {0, 0}, {10, 10}));
    items.push_back(testing::note_item(4));
    items.push_back(testing::image_item(5, "b.png", {0, 0}, {10, 10}));
    items.back().pinned = PinnedRect{0, 0, 10, 10};
    // Indices 0 and 3 are unpinned non-frames, 2 is the unpinned frame, and 1 and 4 are pinned.
    // The unpinned frame comes first, then the other unpinned items in list order, then the pinned
    // ones in list order, frame or not.
    EXPECT_EQ(paint_order_indices(items), (std::vector<std::size_t>{2, 0, 3, 1, 4}));
    std::vector<std::uint64_t> ids;
    // The same order as the indices above, returned as items: index 2 is id 3, 0 is id 1, and so
    // on.
    for (const Item& item : collect_items_in_paint_order(items)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 1, 4, 2, 5}));
}

TEST(PainterOrder, BadgeIconsKeepTheGivenOrderOfSetFlags) {
    const std::pair<bool, std::string> both[] = {{true, "L"}, {true, "P"}};
    const std::pair<bool, std::string> pin[] = {{false, "L"}, {true, "P"}};
    EXPECT_EQ(collect_item_badge_icons(both), (std::vector<std::string>{"L", "P"}));
    // An unset flag drops its icon, and the rest keep the order given.
    EXPECT_EQ(collect_item_badge_icons(pin), (std::vector<std::string>{"P"}));
}

// The spacing starts at 64 times the zoom and is multiplied by 4 until it reaches 24. For example,
// 0.2 gives 12.8 and then 51.2; 0.05 gives 3.2, 12.8 and 51.2; 0.3 gives 19.2 and then 76.8. A
// zoom of zero, a negative zoom, NaN or infinity gives 0.
TEST(PainterOrder, GridSpacingQuadruplesUntilAtLeast24) {
    struct Case {
        float zoom;
        float spacing;
    } cases[] = {{1.0f, 64.0f}, {0.5f, 32.0f}, {0.2f, 51.2f}, {0.05f, 51.2f}, {0.3f, 76.8f}, {2.0f, 128.0f},
                 {0.0f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}, {INFINITY, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(grid_spacing(c.zoom), c.spacing, 1e-4f) << c.zoom;
}

TEST_F(Painter, GridDotsFollowTheSpacingAndTheOffset) {
    const ImU32 dot = faded(48, 50, 54, 1.0f);
    app_.board.view = View{{0, 0}, 1.0f};
    const std::size_t at_one = count(paint(), dot);  // 20 × 13 dots at spacing 64
    ASSERT_GT(at_one, 0u);
    // An exact multiple of 260 means every dot was drawn with the same number of vertices. That
    // per-dot count then turns later dot counts into vertex counts.
    ASSERT_EQ(at_one % 260, 0u);
    const std::size_t per_dot = at_one / 260;
    for (float zoom : {0.2f, 0.05f}) {  // spacing 51.2: 25 × 16 dots
        app_.board.view = View{{0, 0}, zoom};
        // Columns at 0, 51.2, … up to 1228.8 make 25; the 26th would fall on 1280, the canvas
        // edge. Rows from 0 to 768 make 16.
        EXPECT_EQ(count(paint(), dot), 400 * per_dot) << zoom;
    }
    app_.board.view = View{{-32, -32}, 1.0f};  // first dots at 32: 20 × 12
    // With the offset, columns run from 32 to 1248, which is 20. Rows run from 32 to 736, which is
    // 12, because the next one would sit on 800.
    EXPECT_EQ(count(paint(), dot), 240 * per_dot);
    app_.board.view = View{{0, 0}, 0.0f};  // a damaged zoom paints no grid rather than hanging
    EXPECT_EQ(count(paint(), dot), 0u);
}

TEST_F(Painter, OnlyImagesOnTheCanvasRequestTextures) {
    app_.board.items.push_back(testing::image_item(1, "on.png", {100, 100}, {50, 50}));
    app_.board.items.push_back(testing::image_item(2, "off.png", {5000, 100}, {50, 50}));
    app_.board.items.push_back(testing::image_item(3, "edge.png", {1280, 800}, {50, 50}));  // touches the corner
    Item nan = testing::image_item(4, "nan.png", {NAN, 0}, {50, 50});
    app_.board.items.push_back(nan);
    paint();
    // Painting records a request in view_textures for each visible image. Checking the keys shows
    // which items the culling kept.
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "on.png")));
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "edge.png")));
    EXPECT_FALSE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "off.png")));
    EXPECT_FALSE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "nan.png")));
    // Exactly two entries: the off-canvas image and the image with a NaN position requested
    // nothing.
    EXPECT_EQ(app_.view_textures.size(), 2u);
}

TEST_F(Painter, TheColourPickerAlsoRequestsThePlainView) {
    Item gray = testing::image_item(1, "g.png", {100, 100}, {50, 50});
    gray.grayscale = true;
    app_.board.items.push_back(gray);
    app_.color_picker = true;
    paint();
    // A grayscale item asks for its Gray view. With the colour picker open, its Plain view is
    // requested too.
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Gray, "g.png")));
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "g.png")));
}

TEST_F(Painter, ImagesShowTheirTextureStateFadedByOpacityAndSearch) {
    Item item = testing::image_item(1, "a.png", {100, 100}, {50, 50});
    app_.board.items.push_back(item);
    // A window opacity of 0.5 turns full alpha into 128 on every colour the checks below use.
    app_.board.window.opacity = 0.5f;
    app_.view_textures.insert_or_assign(view_texture_key(ViewMode::Plain, "a.png"), texture_state::Pending{});
    EXPECT_EQ(count(paint(), IM_COL32(25, 25, 25, 128)), 4u);  // the gray placeholder, faded
    load_texture(item);
    EXPECT_EQ(count(paint(), white_at(128)), 4u);  // the textured quad, tinted white at alpha 128
    app_.search_bar.search_query = "zebra";  // no match: faded to 0.18 of the opacity
    // 0.18 of the 0.5 opacity is 0.09, and 255 × 0.09 = 22.95 before color_byte rounds it.
    EXPECT_EQ(count(paint(), white_at(color_byte(255.0f * 0.09f))), 4u);
    app_.search_bar.search_query = "   ";  // only white space: nothing is dimmed
    EXPECT_EQ(count(paint(), white_at(128)), 4u);
    app_.view_textures.insert_or_assign(view_texture_key(ViewMode::Plain, "a.png"),
                                        texture_state::Failed{"bad file"});
    EXPECT_EQ(count(paint(), opaque(70, 30, 30)), 4u);  // failed marks keep their colours
}

TEST_F(Painter, BadgesNeedAnItemAtLeast36Square) {
    struct Case {
        Vec2 size;
        bool locked;
        bool pinned;
        bool badge;
    } cases[] = {{{40, 30}, true, false, false}, {{30, 40}, true, false, false}, {{36, 36}, true, false, true},
                 {{40, 40}, false, false, false}, {{100, 80}, false, true, true}};
    const ImU32 disc = black_at(170);
    for (const Case& c : cases) {
        app_.board.items.clear();
        // A palette item, so nothing but the badge draws in the disc colour.
        Item item = of_kind(1, kind::Palette{{{10, 10, 10}}}, {100, 100}, c.size);
        item.locked = c.locked;
        if (c.pinned) item.pinned = PinnedRect{100, 100, c.size.x, c.size.y};
        app_.board.items.push_back(item);
        // Badges need both sides to be at least 36 and need the item locked or pinned. In the
        // cases above, 40×30 and 30×40 are each too small on one side, 36×36 is just enough, and
        // 40×40 with no flag shows none.
        EXPECT_EQ(count(paint(), disc) > 0, c.badge) << c.size.x << "x" << c.size.y;
    }
    app_.board.items.front().locked = true;  // both: two discs, the second 24 points further left
    const std::vector<Vertex> vs = paint();
    // The item left by the last case spans 100 to 200 in x. The rightmost disc vertex sits near
    // 197: a centre 13 in from the right edge plus a reach of 10.
    EXPECT_NEAR(max_x(vs, disc), 200 - 13 + 10, 1.0f);
    float min_x = 1e9f;
    for (const Vertex& v : vs) {
        if (v.col == disc) min_x = std::min(min_x, v.x);
    }
    // The second disc's centre is 24 further left, at 163, so its leftmost vertex sits near 153.
    EXPECT_NEAR(min_x, 200 - 13 - 24 - 10, 1.0f);
}

TEST_F(Painter, PaletteStripsGetLabelsFrom52Points) {
    const ImU32 dark_label = black_at(200);  // on light strips (L* above 60)
    struct Case {
        std::size_t colors;
        Vec2 size;
        bool labels;
    } cases[] = {{6, {300, 60}, false}, {5, {300, 60}, true}, {5, {60, 300}, true}, {3, {60, 150}, false}};
    for (const Case& c : cases) {
        app_.board.items.clear();
        kind::Palette palette{std::vector<Rgb>(c.colors, Rgb{240, 240, 240})};
        app_.board.items.push_back(of_kind(1, palette, {100, 100}, c.size));
        const std::vector<Vertex> vs = paint();
        // All strips share one colour here, so the vertex count is four per strip, whether or not
        // labels are drawn on top.
        EXPECT_EQ(count(vs, faded(240, 240, 240, 1.0f)), 4 * c.colors);
        EXPECT_EQ(count(vs, dark_label) > 0, c.labels) << c.colors << " colours " << c.size.x;
    }
    // The label is the colour as upper-case hex, a line break, then L* as a whole number.
    EXPECT_EQ(palette_label({255, 0, 128}), "#FF0080\nL* 55");
    EXPECT_EQ(palette_label({0, 0, 0}), "#000000\nL* 0");
}

TEST_F(Painter, NoteHeightsFollowTheirTextFromTheNextFrame) {
    struct Case {
        const char* text;
        float width;
        float height;
    } cases[] = {
        {"", 260, 47.4f},           // one empty line of 18 is below the 23.4 floor
        {"one line", 260, 47.4f},
        {"two\nlines", 260, 60.0f},
        {"a\nb\nc", 260, 78.0f},
        {"wrapped words wrapped words wrapped words", 100, 0.0f},  // several lines: above 60
    };
    for (const Case& c : cases) {
        app_.board.items.clear();
        // Cleared first, so the assertion below can only pass if this frame's new height marked
        // the board as changed.
        app_.dirty_since.reset();
        Item note = testing::note_item(1, c.text);
        note.pos = {9000, 9000};  // off the canvas: measured all the same
        note.size = {c.width, 10};
        app_.board.items.push_back(note);
        paint();
        // The painter writes the measured height back into the item, so the board itself carries
        // the new size.
        const float h = app_.board.items[0].size.y;
        if (c.height > 0) {
            EXPECT_FLOAT_EQ(h, c.height) << c.text;
        } else {
            EXPECT_GT(h, 60.0f) << c.text;
        }
        EXPECT_TRUE(app_.dirty_since) << c.text;
        app_.dirty_since.reset();
        paint();  // settled: within half a point, nothing changes
        EXPECT_FALSE(app_.dirty_since) << c.text;
    }
}

TEST_F(Painter, APinnedNoteRectangleFollowsItsHeight) {
    Item note = testing::note_item(1, "two\nlines");
    app_.board.view = View{{0, 0}, 2.0f};
    // At zoom 2 the pinned rectangle is in screen points: 520 wide is the 260 note width, and 94.8
    // is twice the one-line height of 47.4.
    note.pinned = PinnedRect{10, 10, 520, 94.8f};
    app_.board.items.push_back(note);
    paint();
    ASSERT_TRUE(app_.board.items[0].pinned);
    // Two lines give a board height of 60, and doubled at zoom 2 that is 120, so the pinned height
    // follows the note.
    EXPECT_FLOAT_EQ(app_.board.items[0].pinned->height, 120.0f);
}

TEST_F(Painter, NotesUseTheirColourModuloFiveAndShowEmptyNote) {
    Item note = testing::note_item(1, "   ");
    // 7 modulo 5 is 2, so the note uses note_colors[2].
    std::get<kind::Note>(note.kind).color = 7;
    note.pos = {100, 100};
    app_.board.items.push_back(note);
    const Rgb body = note_colors[2].body;
    const std::vector<Vertex> vs = paint();
    EXPECT_GT(count(vs, faded(body.r, body.g, body.b, 1.0f)), 0u);
    const Rgb t = note_colors[2].text;
    // The hint is the note's text colour at 0.45 of each channel with alpha 115.
    const ImU32 hint = IM_COL32(color_byte(t.r * 0.45f), color_byte(t.g * 0.45f), color_byte(t.b * 0.45f), 115);
    // Text of only spaces counts as empty, so the hint is drawn.
    EXPECT_GT(count(vs, hint), 0u);  // "Empty note"
    app_.text_edit.editing_item = 1;           // the editor shows the text instead
    EXPECT_EQ(count(paint(), hint), 0u);
}

TEST_F(Painter, SelectionOutlinesAndTheResizeHandle) {
    const ImU32 blue = opaque(90, 160, 255);
    Item item = of_kind(1, kind::Palette{{{10, 10, 10}}}, {100, 100}, {100, 100});
    app_.board.items.push_back(item);
    EXPECT_EQ(count(paint(), blue), 0u);
    app_.selection.insert(1);
    EXPECT_GE(max_x(paint(), blue), 205.0f);  // the handle reaches 6 past the corner
    // Selected and unlocked, the item also draws opaque black, which is gone from the checks on
    // the locked item.
    EXPECT_GT(count(paint(), opaque(0, 0, 0)), 0u);
    app_.board.items[0].locked = true;
    EXPECT_LE(max_x(paint(), blue), 203.0f);  // outlines only, 2 wide

    Item image = testing::image_item(2, "a.png", {300, 100}, {100, 100});
    // The board now holds only the image, and it alone is selected, so earlier state does not leak
    // in.
    app_.board.items = {image};
    app_.selection = {2};
    app_.crop_item = 2;
    load_texture(image);
    const std::vector<Vertex> vs = paint();
    EXPECT_EQ(count(vs, blue), 0u);  // the crop item shows crop outlines instead
    // Crop outlines are drawn in mid grey.
    EXPECT_GT(count(vs, opaque(150, 150, 150)), 0u);
    EXPECT_EQ(count(vs, faded(90, 90, 90, 1.0f)), 4u);  // the whole image, darkened
    // The crop item stays set while its item is still on the board.
    EXPECT_EQ(app_.crop_item, 2u);
    app_.board.items.clear();
    paint();
    EXPECT_FALSE(app_.crop_item);  // crop mode ends with its item
}

TEST_F(Painter, TagChipsShowForSelectedOrHoveredItems) {
    const ImU32 chip = opaque(58, 62, 72);
    Item item = of_kind(1, kind::Palette{{{10, 10, 10}}}, {100, 100}, {100, 100});
    item.tags = {"tree", "a-very-long-tag-that-cannot-fit-in-the-row", "red"};
    app_.board.items.push_back(item);
    // Neither hovered nor selected: no chips.
    EXPECT_EQ(count(paint(), chip), 0u);
    FrameInput hover;
    hover.pointer = ScreenPoint{200, 200};  // on the corner: edges count
    // Hovering over the item at 100 to 200 shows its chips; this count is for the row as it stops
    // at the long tag.
    const std::size_t one_chip = count(paint(hover), chip);
    EXPECT_GT(one_chip, 0u);
    // Only the tag that fitted is left, now shown through selection instead of hover.
    app_.board.items[0].tags = {"tree"};
    app_.selection.insert(1);
    EXPECT_EQ(count(paint(), chip), one_chip);  // the row ended at the long tag
}

TEST_F(Painter, SnapGuidesAreDrawnInScreenPoints) {
    app_.board.view = View{{10, 20}, 2.0f};
    // The guide is in board coordinates: a vertical line at x = 50.
    app_.snap_guides = {SnapGuide{50, 0, 50, 100}};
    float x_min = 1e9f, x_max = -1e9f;
    for (const Vertex& v : paint()) {
        if (v.col != opaque(255, 80, 200)) continue;
        x_min = std::min(x_min, v.x);
        x_max = std::max(x_max, v.x);
    }
    // 50 × 2 + 10, plus the toolkit's half-point line offset and anti-aliasing.
    EXPECT_NEAR(x_min, 110.5f, 2.0f);
    EXPECT_NEAR(x_max, 110.5f, 2.0f);
}

TEST_F(Painter, FramesFadeTheirFillsButNotTheirTitle) {
    app_.board.items.push_back(of_kind(1, kind::Frame{"Title"}, {100, 100}, {300, 200}));
    app_.board.window.opacity = 0.5f;
    const std::vector<Vertex> vs = paint();
    // The two fills, of alpha 10 and 22, are halved by the 0.5 opacity.
    EXPECT_GT(count(vs, white_at(color_byte(10 * 0.5f))), 0u);
    EXPECT_GT(count(vs, white_at(color_byte(22 * 0.5f))), 0u);
    EXPECT_GT(count(vs, IM_COL32(48, 48, 48, 128)), 0u);  // outline (R(95·f) grey, alpha A)
    // The title text keeps full colour whatever the window opacity.
    EXPECT_GT(count(vs, opaque(235, 235, 235)), 0u);      // title at full colour
}

// The painter keeps per-item lookups from frame to frame; whatever changes under them,
// what it paints follows at once.
TEST_F(Painter, TheViewTextureFollowsArrivalsFileAndViewChanges) {
    // The grey placeholder of a pending texture at full opacity. One quad of it shows the item is
    // still waiting.
    const ImU32 placeholder = faded(50, 50, 50, 1.0f);
    app_.board.items.push_back(testing::image_item(1, "a.png", {100, 100}, {50, 50}));
    // Every view is known from the start, so only the item changes between frames.
    set_view("a.png", ViewMode::Plain, texture_state::Pending{});
    set_view("b.png", ViewMode::Plain, loaded(0x43));
    set_view("b.png", ViewMode::Gray, texture_state::Pending{});
    EXPECT_EQ(count(paint(), placeholder), 4u);
    EXPECT_EQ(count(paint(), placeholder), 4u);  // from the cache: still waiting

    set_view("a.png", ViewMode::Plain, loaded(0x42));  // the texture arrives
    EXPECT_EQ(count(paint(), placeholder), 0u);
    // The loaded texture replaces the placeholder at once, with no stale cached state left over.
    EXPECT_TRUE(drew_texture(0x42));

    app_.board.items[0].file = "b.png";  // another file, already loaded
    paint();
    EXPECT_TRUE(drew_texture(0x43));
    // The earlier file's texture no longer appears.
    EXPECT_FALSE(drew_texture(0x42));

    app_.board.items[0].grayscale = true;  // another view of the same file, still waiting
    EXPECT_EQ(count(paint(), placeholder), 4u);
    // The pending Gray view of the same file shows the placeholder, not the loaded plain texture.
    EXPECT_FALSE(drew_texture(0x43));
    set_view("b.png", ViewMode::Gray, texture_state::Failed{"bad file"});
    // A failed view draws its failure marks in the same frame as the change.
    EXPECT_EQ(count(paint(), opaque(70, 30, 30)), 4u);
    app_.board.items[0].grayscale = false;  // and back
    paint();
    // Back on the plain view, the cached lookup finds the loaded texture again.
    EXPECT_TRUE(drew_texture(0x43));
}

TEST_F(Painter, TheViewTextureFollowsWhenTheViewsAreEmptied) {
    struct Case {
        const char* name;
        bool board_switch;  // raises the generation, as a board switch does
        bool keep_count;    // refills the views to as many as before
    } cases[] = {{"board switch, same count", true, true},
                 {"board switch, fewer", true, false},
                 {"emptied, fewer", false, false}};
    // Ids are pre-incremented, so each case loads two new ids. next_id - 1 is always the texture
    // from before the clear.
    std::uintptr_t next_id = 0x100;
    for (const Case& c : cases) {
        app_.board.items = {testing::image_item(1, "a.png", {100, 100}, {50, 50})};
        app_.view_textures.clear();
        set_view("a.png", ViewMode::Plain, loaded(++next_id));
        set_view("other.png", ViewMode::Plain, texture_state::Pending{});
        paint();
        ASSERT_TRUE(drew_texture(next_id)) << c.name;
        if (c.board_switch) ++app_.generation;
        app_.view_textures.clear();  // the old states are gone
        set_view("a.png", ViewMode::Plain, loaded(++next_id));
        // Refilling to two entries keeps the map's size the same as before the clear.
        if (c.keep_count) set_view("x.png", ViewMode::Plain, texture_state::Pending{});
        paint();
        EXPECT_TRUE(drew_texture(next_id)) << c.name;
        EXPECT_FALSE(drew_texture(next_id - 1)) << c.name;
    }
}

TEST_F(Painter, CachedLookupsFollowItemsThatMoveInTheList) {
    app_.board.items = {testing::image_item(1, "a.png", {100, 100}, {50, 50}),
                        testing::image_item(2, "b.png", {200, 100}, {50, 50})};
    set_view("a.png", ViewMode::Plain, loaded(0x42));
    set_view("b.png", ViewMode::Plain, loaded(0x43));
    paint();
    EXPECT_TRUE(drew_texture(0x42));
    EXPECT_TRUE(drew_texture(0x43));
    // Erasing the first item shifts b.png to index 0, so a lookup tied to the old position would
    // draw the wrong texture.
    app_.board.items.erase(app_.board.items.begin());  // b.png moves to the first place
    paint();
    EXPECT_FALSE(drew_texture(0x42));
    EXPECT_TRUE(drew_texture(0x43));
    // Putting c.png at the front moves b.png to index 1.
    app_.board.items.insert(app_.board.items.begin(), testing::image_item(3, "c.png", {300, 100}, {50, 50}));
    EXPECT_EQ(count(paint(), faded(50, 50, 50, 1.0f)), 4u);  // c.png: requested, waiting
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "c.png")));
    EXPECT_TRUE(drew_texture(0x43));
}

TEST_F(Painter, NoteHeightsFollowTheirWidthAndText) {
    Item note = testing::note_item(1, "wrapped words wrapped words wrapped words");
    note.pos = {100, 100};
    note.size = {600, 10};
    app_.board.items.push_back(note);
    // At 600 wide the text wraps into fewer lines; this height is kept to compare against later.
    paint();
    const float wide = app_.board.items[0].size.y;
    app_.board.items[0].size.x = 100;  // narrower: more lines
    paint();
    const float narrow = app_.board.items[0].size.y;
    EXPECT_GT(narrow, wide);
    // A single short line gives the floor height of 47.4, however narrow the note is.
    std::get<kind::Note>(app_.board.items[0].kind).text = "short";
    paint();
    EXPECT_FLOAT_EQ(app_.board.items[0].size.y, 47.4f);
    app_.board.items[0].size.x = 600;  // the same text again at the first width
    std::get<kind::Note>(app_.board.items[0].kind).text = std::get<kind::Note>(note.kind).text;
    paint();
    // The same width and text measure to the same height as the first frame.
    EXPECT_FLOAT_EQ(app_.board.items[0].size.y, wide);
}

TEST_F(Painter, PaletteStripsAreThePickersStripsInTheirCurrentColours) {
    // Sizes that do not divide evenly, both ways round, with and without labels.
    const Vec2 sizes[] = {{301.7f, 60.3f}, {33.3f, 101.1f}, {17.9f, 13.7f}};
    for (const Vec2& size : sizes) {
        app_.board.items.clear();
        // Five different colours, so each colour's vertices belong to one strip only.
        const std::vector<Rgb> colors = {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {240, 240, 240}, {9, 9, 9}};
        app_.board.items.push_back(of_kind(1, kind::Palette{colors}, {100.37f, 100.61f}, size));
        // The item's rectangle on screen, computed the same way the painter lays out the palette.
        const ScreenRect rect = item_screen_rect(app_.board.items[0], app_.board.view, canvas_.min);
        std::vector<Vertex> vs = paint();
        for (std::size_t j = 0; j < colors.size(); ++j) {
            const ScreenRect strip = palette_strip_rect(rect, colors.size(), j);
            std::vector<Vertex> corners;
            for (const Vertex& v : vs) {
                if (v.col == faded(colors[j].r, colors[j].g, colors[j].b, 1.0f)) corners.push_back(v);
            }
            ASSERT_EQ(corners.size(), 4u) << size.x << " strip " << j;
            for (const Vertex& v : corners) {
                // Compared exactly: each strip's corners must be the very floats that
                // palette_strip_rect gives, with no gaps or overlaps from rounding.
                EXPECT_TRUE(v.x == strip.min.x || v.x == strip.max.x) << size.x << " strip " << j;
                EXPECT_TRUE(v.y == strip.min.y || v.y == strip.max.y) << size.x << " strip " << j;
            }
        }
        // New colours show in the next frame; the old ones are gone.
        std::get<kind::Palette>(app_.board.items[0].kind).colors[2] = {1, 2, 3};
        vs = paint();
        EXPECT_EQ(count(vs, faded(1, 2, 3, 1.0f)), 4u);
        EXPECT_EQ(count(vs, faded(40, 60, 200, 1.0f)), 0u);
        app_.board.window.opacity = 0.5f;  // and faded ones
        EXPECT_EQ(count(paint(), faded(1, 2, 3, 0.5f)), 4u);
        // Reset so the next size starts at full opacity.
        app_.board.window.opacity = 1.0f;
    }
}

// Corners of at most one point round off under a pixel: plain rectangles instead.
TEST(PainterShapes, CornersWithinAPixel) {
    struct Case {
        ImVec2 min, max;
        float radius;
        bool plain;
    } cases[] = {
        {{0, 0}, {100, 100}, 1.0f, true},   {{0, 0}, {100, 100}, 2.0f, false},
        {{0, 0}, {100, 2}, 4.0f, true},     // limited to half the shorter side
        {{0, 0}, {100, 2.5f}, 4.0f, false}, {{0, 0}, {0.5f, 0.5f}, 8.0f, true},
        {{0, 0}, {100, 100}, NAN, true},    {{100, 100}, {0, 0}, 4.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corner_within_a_pixel(c.min, c.max, c.radius), c.plain)
            << c.max.x - c.min.x << "x" << c.max.y - c.min.y << " r " << c.radius;
    }
}

TEST_F(Painter, SmallNotesAndFramesArePlainRectangles) {
    const Rgb body = note_colors[0].body;
    const ImU32 note_body = faded(body.r, body.g, body.b, 1.0f);
    const ImU32 frame_outline = IM_COL32(95, 95, 95, 255);
    struct Case {
        float zoom;
        bool plain;  // corner radius 1 at this zoom
    } cases[] = {{0.2f, true}, {0.24f, true}, {1.0f, false}};
    for (const Case& c : cases) {
        app_.board.view = View{{0, 0}, c.zoom};
        Item note = testing::note_item(1, "");
        note.pos = {500, 500};
        // 47.4 is the settled height of an empty note, so painting does not change the size.
        note.size = {260, 47.4f};
        app_.board.items = {note, of_kind(2, kind::Frame{""}, {900, 500}, {300, 200})};
        const std::vector<Vertex> vs = paint();
        if (c.plain) {
            EXPECT_EQ(count(vs, note_body), 4u) << c.zoom;
            EXPECT_EQ(count(vs, frame_outline), 16u) << c.zoom;  // four bands
            // The bands cover exactly the frame's rectangle: the outline lies inside it.
            const ScreenRect r = item_screen_rect(app_.board.items[1], app_.board.view, canvas_.min);
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (const Vertex& v : vs) {
                if (v.col != frame_outline) continue;
                // The outline's extent across all four bands.
                x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
            }
            EXPECT_NEAR(x0, r.min.x, 1e-4f);
            EXPECT_NEAR(x1, r.max.x, 1e-4f);
            EXPECT_NEAR(y0, r.min.y, 1e-4f);
            EXPECT_NEAR(y1, r.max.y, 1e-4f);
        } else {
            EXPECT_GT(count(vs, note_body), 4u) << c.zoom;  // rounded, anti-aliased
            EXPECT_GT(count(vs, frame_outline), 16u) << c.zoom;
        }
    }
    // A frame under three points across: its outline is one rectangle, drawn once.
    app_.board.view = View{{0, 0}, 0.01f};
    app_.board.items = {of_kind(2, kind::Frame{""}, {1000, 1000}, {250, 250})};
    // 250 board points at zoom 0.01 is 2.5 screen points, under three, so one rectangle of four
    // vertices is drawn.
    EXPECT_EQ(count(paint(), frame_outline), 4u);
}

TEST_F(Painter, GridDotsAreAllTheSameShapeAtTheirOwnPlaces) {
    const ImU32 dot = faded(48, 50, 54, 1.0f);
    app_.board.view = View{{10.3f, 7.7f}, 1.0f};  // dots at 10.3 + 64 i, 7.7 + 64 j
    // At this offset there are 20 columns, from 10.3 to 1226.3, and 13 rows, from 7.7 to 775.7:
    // still 260 dots.
    const std::vector<Vertex> vs = paint();
    std::vector<Vertex> dots;
    for (const Vertex& v : vs) {
        if (v.col == dot) dots.push_back(v);
    }
    ASSERT_EQ(dots.size() % 260, 0u);  // 20 × 13
    const std::size_t per_dot = dots.size() / 260;
    // A dot needs at least three vertices for the mean of its vertices to serve as its centre.
    ASSERT_GT(per_dot, 2u);
    // The mean of one dot's vertices, on the assumption that each dot's vertices come in one
    // block.
    auto centre = [&](std::size_t d) {
        float x = 0, y = 0;
        for (std::size_t k = 0; k < per_dot; ++k) x += dots[d * per_dot + k].x, y += dots[d * per_dot + k].y;
        return std::pair{x / float(per_dot), y / float(per_dot)};
    };
    const auto [x0, y0] = centre(0);
    for (std::size_t d = 0; d < 260; ++d) {
        const auto [x, y] = centre(d);
        // Dots are expected row by row, left to right: dot d lies in column d % 20 and row d / 20.
        EXPECT_NEAR(x, 10.3f + 64.0f * float(d % 20), 1e-3f) << d;
        EXPECT_NEAR(y, 7.7f + 64.0f * float(d / 20), 1e-3f) << d;
        for (std::size_t k = 0; k < per_dot; ++k) {  // the first dot's shape, moved
            EXPECT_NEAR(dots[d * per_dot + k].x - x, dots[k].x - x0, 1e-3f) << d;
            EXPECT_NEAR(dots[d * per_dot + k].y - y, dots[k].y - y0, 1e-3f) << d;
        }
    }
}

}  // namespace
}  // namespace plume
