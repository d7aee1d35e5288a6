// Text on the board in the real program under Xvfb: a note in six scripts shows a glyph
// for every character (none as the replacement glyph), and a note at zoom 8 is drawn
// from glyphs rasterised near the shown size, with sharp edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "board/board_json.h"
#include "image/codec.h"
#include "support/ink_mask.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using Rgb3 = std::array<std::uint8_t, 3>;

const char* const kSixScripts =
    "Caf\xC3\xA9 \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xE2\x80\x94 "
    "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
    "\xE2\x80\x94 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xE2\x80\x94 \xF0\x9F\x8E\xA8";
const char* const kReplacement = "\xEF\xBF\xBD";

constexpr Rgb3 kNoteBody{247, 226, 124};  // note colour 0
constexpr Rgb3 kNoteText{40, 36, 20};

// Which pixels of a screen region are ink (text colour rather than note body).
testing::InkMask ink_mask(const RgbaImage& shot, int x0, int y0, int width, int height) {
    // Nearer the text colour than halfway from the body colour.
    return testing::ink_mask(shot, x0, y0, width, height,
                             [](const std::uint8_t* p) { return p[0] < (kNoteBody[0] + kNoteText[0]) / 2; });
}

using testing::crop_to_ink;
using testing::InkMask;
// Where in a line the replacement glyph's ink pattern shows, as x positions.
constexpr auto replacement_glyphs_in = testing::glyph_pattern_in;

class TextWindow : public testing::ProgramWindowTest {
protected:
    TextWindow() : ProgramWindowTest("text") {}

    static Item note(std::uint64_t id, std::string text, Vec2 pos, Vec2 size) {
        Item item;
        item.id = id;
        item.pos = pos;
        item.size = size;
        item.kind = kind::Note{std::move(text), 0};
        return item;
    }
    void start(const Board& board) {
        ASSERT_TRUE(save_board_json(board_, board));
        ASSERT_TRUE(launch()) << errors();
    }
    Rgb3 pixel(int x, int y) { return x_.pixel(origin_[0] + x, origin_[1] + y); }
    bool wait_for_note_at(int x, int y) {
        return testing::wait_until([&] { return testing::near_rgb(pixel(x, y), kNoteBody, 3); }, 10s);
    }
    // Waits until two screenshots a while apart agree: the atlas has grown and the
    // frame after it was drawn.
    RgbaImage settled_screenshot() {
        RgbaImage last = x_.screenshot();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(300ms);
            RgbaImage now = x_.screenshot();
            if (now.pixels == last.pixels) return now;
            last = std::move(now);
        }
        return last;
    }
};

TEST_F(TextWindow, ANoteInSixScriptsShowsNoReplacementGlyph) {
    // Notes at zoom 1, one line each: the six scripts; the replacement glyph alone (the
    // pattern a missing glyph shows); and a control that holds it between letters.
    Board board;
    board.view = View{{0, 0}, 1.0f};
    board.items.push_back(note(board.next_id++, kSixScripts, {20, 20}, {900, 60}));
    board.items.push_back(note(board.next_id++, kReplacement, {20, 120}, {200, 60}));
    board.items.push_back(note(board.next_id++, std::string("ab") + kReplacement + "cd", {20, 220}, {200, 60}));
    start(board);
    ASSERT_TRUE(wait_for_note_at(24, 24)) << errors();
    ASSERT_TRUE(wait_for_note_at(24, 224)) << errors();
    const RgbaImage shot = settled_screenshot();
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-six-scripts.png", shot);
    }

    // The text of a note starts 12 points in and is 18 points tall.
    auto text_line = [&](int note_y, int width) {
        return ink_mask(shot, origin_[0] + 26, origin_[1] + note_y + 6, width, 36);
    };
    const InkMask replacement = crop_to_ink(text_line(120, 180));
    ASSERT_GT(replacement.count(), 40) << "the replacement glyph itself draws nothing";
    ASSERT_GT(replacement.width, 6);
    // The detector finds the replacement glyph where it is.
    EXPECT_EQ(replacement_glyphs_in(text_line(220, 180), replacement).size(), 1u);

    const InkMask six = text_line(20, 880);
    EXPECT_EQ(replacement_glyphs_in(six, replacement), std::vector<int>{});
    // The line is drawn whole (the emoji last), on one line.
    const InkMask line = crop_to_ink(six);
    EXPECT_GT(line.width, 400);
    EXPECT_LT(line.height, 30);
    EXPECT_EQ(errors().find("could not be rebuilt"), std::string::npos) << errors();
}

TEST_F(TextWindow, TypedTextShowsItsGlyphsWhileEditing) {
    Board board;
    board.view = View{{0, 0}, 1.0f};
    board.items.push_back(note(board.next_id++, kReplacement, {20, 120}, {200, 60}));
    start(board);
    ASSERT_TRUE(wait_for_note_at(24, 124)) << errors();
    xdotool({"mousemove", std::to_string(origin_[0] + 20), std::to_string(origin_[1] + 220)});
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
    xdotool({"key", "--window", std::to_string(window_), "n"});  // a new note, its editor open
    ASSERT_TRUE(wait_for_note_at(24, 224)) << errors();
    std::this_thread::sleep_for(200ms);  // the editor takes the focus
    // Cyrillic and Greek, not in the atlas until typed. By key names: xdotool maps each
    // onto a spare key of the server's keyboard, one at a time.
    for (const char* key : {"Cyrillic_ZHE", "Greek_lamda", "Cyrillic_ya"}) {
        xdotool({"key", "--window", std::to_string(window_), key});
        std::this_thread::sleep_for(150ms);
    }
    const RgbaImage shot = settled_screenshot();
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-typed.png", shot);
    }
    const InkMask replacement = crop_to_ink(ink_mask(shot, origin_[0] + 26, origin_[1] + 126, 180, 36));
    ASSERT_GT(replacement.count(), 40);
    // Inside the editor's frame, right of its caret's start.
    const InkMask typed = ink_mask(shot, origin_[0] + 34, origin_[1] + 226, 170, 36);
    EXPECT_GT(crop_to_ink(typed).width, 30) << "the typed text does not show";
    EXPECT_EQ(replacement_glyphs_in(typed, replacement), std::vector<int>{});
}

// Along a row or column: the edges it crosses between the note's body and text colours,
// and the widest run of pixels between the two along any of them.
struct Edges {
    int count = 0;
    int widest_ramp = 0;
};
Edges edges_along(const RgbaImage& shot, int x0, int y0, int dx, int dy, int length) {
    const int body = kNoteBody[0];
    const int text = kNoteText[0];
    const int margin = (body - text) / 10;  // within a tenth of either colour counts as that colour
    Edges edges;
    int run = 0;
    int last_side = 0;  // −1 text, +1 body
    for (int i = 0; i < length; ++i) {
        const int v = shot.at(std::uint32_t(x0 + i * dx), std::uint32_t(y0 + i * dy))[0];
        const int side = v <= text + margin ? -1 : v >= body - margin ? 1 : 0;
        run = side == 0 ? run + 1 : 0;
        edges.widest_ramp = std::max(edges.widest_ramp, run);
        if (side != 0) {
            if (last_side != 0 && side != last_side) ++edges.count;
            last_side = side;
        }
    }
    return edges;
}

TEST_F(TextWindow, ANoteAtZoomEightHasSharpGlyphEdges) {
    // "HI" at zoom 8 is 144 pixels tall text: two letters of straight stems.
    Board board;
    board.view = View{{0, 0}, 8.0f};
    board.items.push_back(note(board.next_id++, "HI", {2, 2}, {120, 70}));
    start(board);
    ASSERT_TRUE(wait_for_note_at(30, 30)) << errors();
    const RgbaImage shot = settled_screenshot();
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-zoom-8.png", shot);
    }
    // The note's text starts 12 board units (96 pixels) into the note.
    const int left = origin_[0] + 16 + 96;
    const int top = origin_[1] + 16 + 96;
    const InkMask mask = crop_to_ink(ink_mask(shot, left - 20, top - 20, 400, 200));
    ASSERT_GT(mask.height, 80) << "the text is not drawn at 144 pixels";
    ASSERT_GT(mask.width, 80);

    // Rows across the three stems a quarter and three quarters down the letters: six
    // edges each. Columns down the first stem: its top and bottom.
    for (int y : {mask.height / 4, 3 * mask.height / 4}) {
        const Edges row = edges_along(shot, mask.left - 10, mask.top + y, 1, 0, mask.width + 20);
        EXPECT_EQ(row.count, 6) << "row " << y;
        EXPECT_LE(row.widest_ramp, 2) << "row " << y;
    }
    for (int x = 3; x < 12; x += 4) {
        const Edges column = edges_along(shot, mask.left + x, mask.top - 10, 0, 1, mask.height + 20);
        EXPECT_EQ(column.count, 2) << "column " << x;
        EXPECT_LE(column.widest_ramp, 2) << "column " << x;
    }
}

}  // namespace
}  // namespace plume
