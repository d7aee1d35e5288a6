// The canvas painter without a window: paint order, culling and texture requests,
// the grid, badges, palette labels, note heights, outlines and search dimming,
// checked on the draw list the painter fills.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/canvas/canvas.h"
#include "app/canvas/painter_colors.h"
#include "app/canvas/painter_items.h"
#include "app/canvas/painter_order.h"
#include "app/organize/search.h"
#include "app/jobs/view_images.h"
#include "board/look.h"
#include "headless.h"

namespace plume {
namespace {

using testing::FakeClock;
using testing::TempDir;

struct Vertex {
    float x;
    float y;
    ImU32 col;
};

// Paints one frame of the board into a plain window and keeps the vertices.
class Painter : public ::testing::Test {
protected:
    void SetUp() override {
        ImFontAtlas& atlas = testing::shared_atlas(&fonts_);
        context_ = ImGui::CreateContext(&atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ensure_images_folder(dir_.path()));
        app_ = board_app_new(dir_.path(), clock_.clock());
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    std::vector<Vertex> paint(const FrameInput& input = {}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        std::vector<ViewportCommand> viewport;
        FrameContext frame{input, canvas_, repaint_.handle(), uploader_, *fonts_, viewport};
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int first = draw->VtxBuffer.Size;
        paint_board(app_, frame, canvas_);
        std::vector<Vertex> out;
        for (int i = first; i < draw->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = draw->VtxBuffer[i];
            out.push_back({v.pos.x, v.pos.y, v.col});
        }
        ImGui::End();
        ImGui::Render();
        return out;
    }

    // Installs a loaded view texture for the item's current view.
    void load_texture(const Item& item) {
        app_.view_textures.insert_or_assign(view_texture_key(view_mode_of(item), item.file),
                                            texture_state::Loaded{Texture(&uploader_, 0x42, 64, 64)});
    }

    static std::size_t count(const std::vector<Vertex>& vs, ImU32 col) {
        return std::size_t(std::count_if(vs.begin(), vs.end(), [&](const Vertex& v) { return v.col == col; }));
    }
    static float max_x(const std::vector<Vertex>& vs, ImU32 col) {
        float m = -1e9f;
        for (const Vertex& v : vs) {
            if (v.col == col) m = std::max(m, v.x);
        }
        return m;
    }

    TempDir dir_;
    FakeClock clock_;
    RepaintScheduler repaint_{clock_.clock(), [] {}};
    testing::FakeUploader uploader_;
    UiFonts* fonts_ = nullptr;
    ImGuiContext* context_ = nullptr;
    ScreenRect canvas_{{0, 0}, {1280, 800}};
    BoardApp app_;
};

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
    EXPECT_EQ(paint_order_indices(items), (std::vector<std::size_t>{2, 0, 3, 1, 4}));
    std::vector<std::uint64_t> ids;
    for (const Item& item : collect_items_in_paint_order(items)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 1, 4, 2, 5}));
}

TEST(PainterOrder, BadgeIconsKeepTheGivenOrderOfSetFlags) {
    const std::pair<bool, std::string> both[] = {{true, "L"}, {true, "P"}};
    const std::pair<bool, std::string> pin[] = {{false, "L"}, {true, "P"}};
    EXPECT_EQ(collect_item_badge_icons(both), (std::vector<std::string>{"L", "P"}));
    EXPECT_EQ(collect_item_badge_icons(pin), (std::vector<std::string>{"P"}));
}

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
    ASSERT_EQ(at_one % 260, 0u);
    const std::size_t per_dot = at_one / 260;
    for (float zoom : {0.2f, 0.05f}) {  // spacing 51.2: 25 × 16 dots
        app_.board.view = View{{0, 0}, zoom};
        EXPECT_EQ(count(paint(), dot), 400 * per_dot) << zoom;
    }
    app_.board.view = View{{-32, -32}, 1.0f};  // first dots at 32: 20 × 12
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
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "on.png")));
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "edge.png")));
    EXPECT_FALSE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "off.png")));
    EXPECT_FALSE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "nan.png")));
    EXPECT_EQ(app_.view_textures.size(), 2u);
}

TEST_F(Painter, TheColourPickerAlsoRequestsThePlainView) {
    Item gray = testing::image_item(1, "g.png", {100, 100}, {50, 50});
    gray.grayscale = true;
    app_.board.items.push_back(gray);
    app_.color_picker = true;
    paint();
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Gray, "g.png")));
    EXPECT_TRUE(app_.view_textures.contains(view_texture_key(ViewMode::Plain, "g.png")));
}

TEST_F(Painter, ImagesShowTheirTextureStateFadedByOpacityAndSearch) {
    Item item = testing::image_item(1, "a.png", {100, 100}, {50, 50});
    app_.board.items.push_back(item);
    app_.board.window.opacity = 0.5f;
    app_.view_textures.insert_or_assign(view_texture_key(ViewMode::Plain, "a.png"), texture_state::Pending{});
    EXPECT_EQ(count(paint(), IM_COL32(25, 25, 25, 128)), 4u);  // the gray placeholder, faded
    load_texture(item);
    EXPECT_EQ(count(paint(), white_at(128)), 4u);  // the textured quad, tinted white at alpha 128
    app_.search_bar.search_query = "zebra";  // no match: faded to 0.18 of the opacity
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
        Item item = of_kind(1, kind::Palette{{{10, 10, 10}}}, {100, 100}, c.size);
        item.locked = c.locked;
        if (c.pinned) item.pinned = PinnedRect{100, 100, c.size.x, c.size.y};
        app_.board.items.push_back(item);
        EXPECT_EQ(count(paint(), disc) > 0, c.badge) << c.size.x << "x" << c.size.y;
    }
    app_.board.items.front().locked = true;  // both: two discs, the second 24 points further left
    const std::vector<Vertex> vs = paint();
    EXPECT_NEAR(max_x(vs, disc), 200 - 13 + 10, 1.0f);
    float min_x = 1e9f;
    for (const Vertex& v : vs) {
        if (v.col == disc) min_x = std::min(min_x, v.x);
    }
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
        EXPECT_EQ(count(vs, faded(240, 240, 240, 1.0f)), 4 * c.colors);
        EXPECT_EQ(count(vs, dark_label) > 0, c.labels) << c.colors << " colours " << c.size.x;
    }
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
        app_.dirty_since.reset();
        Item note = testing::note_item(1, c.text);
        note.pos = {9000, 9000};  // off the canvas: measured all the same
        note.size = {c.width, 10};
        app_.board.items.push_back(note);
        paint();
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
    note.pinned = PinnedRect{10, 10, 520, 94.8f};
    app_.board.items.push_back(note);
    paint();
    ASSERT_TRUE(app_.board.items[0].pinned);
    EXPECT_FLOAT_EQ(app_.board.items[0].pinned->height, 120.0f);
}

TEST_F(Painter, NotesUseTheirColourModuloFiveAndShowEmptyNote) {
    Item note = testing::note_item(1, "   ");
    std::get<kind::Note>(note.kind).color = 7;
    note.pos = {100, 100};
    app_.board.items.push_back(note);
    const Rgb body = note_colors[2].body;
    const std::vector<Vertex> vs = paint();
    EXPECT_GT(count(vs, faded(body.r, body.g, body.b, 1.0f)), 0u);
    const Rgb t = note_colors[2].text;
    const ImU32 hint = IM_COL32(color_byte(t.r * 0.45f), color_byte(t.g * 0.45f), color_byte(t.b * 0.45f), 115);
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
    EXPECT_GT(count(paint(), opaque(0, 0, 0)), 0u);
    app_.board.items[0].locked = true;
    EXPECT_LE(max_x(paint(), blue), 203.0f);  // outlines only, 2 wide

    Item image = testing::image_item(2, "a.png", {300, 100}, {100, 100});
    app_.board.items = {image};
    app_.selection = {2};
    app_.crop_item = 2;
    load_texture(image);
    const std::vector<Vertex> vs = paint();
    EXPECT_EQ(count(vs, blue), 0u);  // the crop item shows crop outlines instead
    EXPECT_GT(count(vs, opaque(150, 150, 150)), 0u);
    EXPECT_EQ(count(vs, faded(90, 90, 90, 1.0f)), 4u);  // the whole image, darkened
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
    EXPECT_EQ(count(paint(), chip), 0u);
    FrameInput hover;
    hover.pointer = ScreenPoint{200, 200};  // on the corner: edges count
    const std::size_t one_chip = count(paint(hover), chip);
    EXPECT_GT(one_chip, 0u);
    app_.board.items[0].tags = {"tree"};
    app_.selection.insert(1);
    EXPECT_EQ(count(paint(), chip), one_chip);  // the row ended at the long tag
}

TEST_F(Painter, SnapGuidesAreDrawnInScreenPoints) {
    app_.board.view = View{{10, 20}, 2.0f};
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
    EXPECT_GT(count(vs, white_at(color_byte(10 * 0.5f))), 0u);
    EXPECT_GT(count(vs, white_at(color_byte(22 * 0.5f))), 0u);
    EXPECT_GT(count(vs, IM_COL32(48, 48, 48, 128)), 0u);  // outline (R(95·f) grey, alpha A)
    EXPECT_GT(count(vs, opaque(235, 235, 235)), 0u);      // title at full colour
}

}  // namespace
}  // namespace plume
