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

#include <X11/Xlib.h>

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

// Binds each keysym to a keycode that has none, before the program starts: xdotool
// then finds the keys on the keyboard and types them without remapping a spare key for
// each (a remapping that a busy program can read after xdotool has put it back).
void bind_spare_keys(Display* display, const std::vector<KeySym>& keysyms) {
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(min_code), max_code - min_code + 1, &per_code);
    if (!map) return;
    std::size_t next = 0;
    for (int code = max_code; code >= min_code && next < keysyms.size(); --code) {
        const KeySym* row = map + std::ptrdiff_t(code - min_code) * per_code;
        if (std::any_of(row, row + per_code, [](KeySym k) { return k != NoSymbol; })) continue;
        KeySym bound[2] = {keysyms[next], keysyms[next]};
        XChangeKeyboardMapping(display, code, 2, bound, 1);
        ++next;
    }
    XFree(map);
    XSync(display, False);
}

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
    testing::Waited wait_for_note_at(int x, int y) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return pixel(x, y); }, kNoteBody, 3,
                                        testing::wait_deadline());
    }
    // A screenshot of which `shows` holds (it may say what it saw): the glyphs come
    // as the atlas grows, a few frames after the text. A test fails when it never holds.
    RgbaImage screenshot_showing(std::string_view what, const std::function<bool(const RgbaImage&, std::string&)>& shows) {
        RgbaImage shot;
        const testing::Waited shown = testing::wait_for(what, [&](std::string& seen) {
            shot = x_.screenshot();
            return shows(shot, seen);
        });
        EXPECT_TRUE(shown) << shown.message();
        return shot;
    }
    // The ink of the line of text a note at zoom 1 shows, `width` pixels of it.
    InkMask text_line(const RgbaImage& shot, int note_y, int width) const {
        return ink_mask(shot, origin_[0] + 26, origin_[1] + note_y + 6, width, 36);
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
    // Taken once all three lines are drawn whole, the six scripts without the
    // replacement glyph (the atlas grows with the characters in use).
    const RgbaImage shot = screenshot_showing("the three notes' text", [&](const RgbaImage& s, std::string& seen) {
        const InkMask glyph = crop_to_ink(text_line(s, 120, 180));
        const InkMask line = crop_to_ink(text_line(s, 20, 880));
        const std::size_t missing = glyph.width > 6 ? replacement_glyphs_in(text_line(s, 20, 880), glyph).size() : 0;
        seen = "replacement glyph " + std::to_string(glyph.width) + " wide, six scripts " + std::to_string(line.width) +
               " wide with " + std::to_string(missing) + " replacement glyphs";
        return glyph.count() > 40 && glyph.width > 6 && line.width > 400 && missing == 0;
    });
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-six-scripts.png", shot);
    }

    // The text of a note starts 12 points in and is 18 points tall.
    auto text_line = [&](int note_y, int width) { return this->text_line(shot, note_y, width); };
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
    const std::vector<const char*> keys = {"Cyrillic_ZHE", "Greek_lamda", "Cyrillic_ya"};
    std::vector<KeySym> keysyms;
    for (const char* key : keys) keysyms.push_back(XStringToKeysym(key));
    bind_spare_keys(x_.display(), keysyms);
    start(board);
    ASSERT_TRUE(wait_for_note_at(24, 124)) << errors();
    xdotool({"mousemove", std::to_string(origin_[0] + 20), std::to_string(origin_[1] + 220)});
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
    xdotool({"key", "--window", std::to_string(window_), "n"});  // a new note, its editor open
    ASSERT_TRUE(wait_for_note_at(24, 224)) << errors();
    const testing::Waited ready = note_editor_ready({20, 220});
    ASSERT_TRUE(ready) << ready.message();
    // Inside the editor's frame, right of its caret's start.
    const auto typed_ink = [&](const RgbaImage& s) { return ink_mask(s, origin_[0] + 34, origin_[1] + 226, 170, 36); };
    // Cyrillic and Greek, not in the atlas until typed, by key names (on the spare keys
    // bound above), each sent only once the one before shows. The typed ink counts
    // once no replacement glyph is in it: a glyph not yet in the atlas shows as that
    // for a frame or two.
    const InkMask replacement_glyph = crop_to_ink(ink_mask(x_.screenshot(), origin_[0] + 26, origin_[1] + 126, 180, 36));
    ASSERT_GT(replacement_glyph.count(), 40);
    int typed_width = crop_to_ink(typed_ink(x_.screenshot())).width;
    for (const char* key : keys) {
        xdotool({"key", "--window", std::to_string(window_), key});
        (void)screenshot_showing(std::string(key) + " typed", [&](const RgbaImage& s, std::string& seen) {
            const InkMask typed = typed_ink(s);
            const int width = crop_to_ink(typed).width;
            const std::size_t missing = replacement_glyphs_in(typed, replacement_glyph).size();
            seen = "the typed ink " + std::to_string(width) + " wide, " + std::to_string(typed_width) + " before, " +
                   std::to_string(missing) + " replacement glyphs";
            if (width <= typed_width || missing != 0) return false;
            typed_width = width;
            return true;
        });
        if (HasFailure()) return;
    }
    const RgbaImage shot = screenshot_showing("the typed glyphs", [&](const RgbaImage& s, std::string& seen) {
        const InkMask glyph = crop_to_ink(ink_mask(s, origin_[0] + 26, origin_[1] + 126, 180, 36));
        const InkMask typed = typed_ink(s);
        const std::size_t missing = glyph.width > 6 ? replacement_glyphs_in(typed, glyph).size() : 0;
        seen = "the typed ink " + std::to_string(crop_to_ink(typed).width) + " wide with " + std::to_string(missing) +
               " replacement glyphs";
        return glyph.count() > 40 && crop_to_ink(typed).width > 30 && missing == 0;
    });
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-typed.png", shot);
    }
    const InkMask replacement = crop_to_ink(ink_mask(shot, origin_[0] + 26, origin_[1] + 126, 180, 36));
    ASSERT_GT(replacement.count(), 40);
    // Inside the editor's frame, right of its caret's start.
    const InkMask typed = typed_ink(shot);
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
    // The text's ink a little beyond where it starts (12 board units, 96 pixels, into the note).
    const auto text_ink = [&](const RgbaImage& s) {
        return crop_to_ink(ink_mask(s, origin_[0] + 16 + 96 - 20, origin_[1] + 16 + 96 - 20, 400, 200));
    };
    // Taken once the letters are drawn at full size with six edges across their stems
    // (glyphs from a smaller size, scaled up, show soft edges first).
    const RgbaImage shot = screenshot_showing("HI drawn at 144 pixels", [&](const RgbaImage& s, std::string& seen) {
        const InkMask m = text_ink(s);
        if (m.height <= 80 || m.width <= 80) {
            seen = "text " + std::to_string(m.width) + " x " + std::to_string(m.height);
            return false;
        }
        const Edges row = edges_along(s, m.left - 10, m.top + m.height / 4, 1, 0, m.width + 20);
        seen = "text " + std::to_string(m.width) + " x " + std::to_string(m.height) + ", " + std::to_string(row.count) +
               " edges across, widest ramp " + std::to_string(row.widest_ramp);
        return row.count == 6 && row.widest_ramp <= 2;
    });
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "text-zoom-8.png", shot);
    }
    // The note's text starts 12 board units (96 pixels) into the note.
    const InkMask mask = text_ink(shot);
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
