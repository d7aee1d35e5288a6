// The note editor in the real program under Xvfb: a long sentence typed into a new
// note, then three Enters, shows while editing the lines the card shows after the
// commit, in the same places: wrapped at the note's width, none scrolled sideways or
// cut, the note grown with them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/canvas/painter_text.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "support/ink_mask.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using Rgb3 = std::array<std::uint8_t, 3>;
constexpr Rgb3 kNoteBody{247, 226, 124};  // note colour 0
constexpr Rgb3 kNoteText{40, 36, 20};

class NoteEditorWindow : public testing::ProgramWindowTest {
protected:
    NoteEditorWindow() : ProgramWindowTest("note-editor") {}
    Rgb3 pixel(int x, int y) { return x_.pixel(origin_[0] + x, origin_[1] + y); }
    testing::Waited wait_for_pixel(const std::string& what, int x, int y, const std::function<bool(Rgb3)>& holds) {
        return testing::wait_for_pixel(what + " at " + testing::point_text(x, y), [&] { return pixel(x, y); },
                                       holds);
    }
    // The ink of the text lines of a note whose top-left corner is at `corner`.
    testing::InkMask text_ink(const RgbaImage& shot, std::array<int, 2> corner, int width, int lines) const {
        return testing::ink_mask(shot, origin_[0] + corner[0] + 12, origin_[1] + corner[1] + 12, width - 24, lines * 18,
                                 [](const std::uint8_t* p) { return p[0] < (kNoteBody[0] + kNoteText[0]) / 2; });
    }
};

TEST_F(NoteEditorWindow, TheEditorShowsTheLinesTheCardShowsAfterTheCommit) {
    const std::string sentence = "Warm rim light from the left, cool fill from the sky, keep the shadows soft";
    // The card's lines, as the program measures them.
    UiFonts* fonts = nullptr;
    testing::shared_atlas(&fonts);
    constexpr int kWidth = 260;  // a new note's
    const std::size_t lines = note_text_lines(*fonts, sentence, float(kWidth)).lines.size();
    ASSERT_GE(lines, 3u);
    // Three Enters: two more lines count in the note's height, the caret stands on a third.
    const int height = int(std::lround(note_height_of_lines(lines + 2, kNoteTextSize)));

    Board board;
    board.view = View{{0, 0}, 1.0f};
    Item ready;  // shows when the program draws
    ready.id = board.next_id++;
    ready.pos = {700, 500};
    ready.size = {100, 48};
    ready.kind = kind::Note{"", 0};
    board.items.push_back(ready);
    ASSERT_TRUE(save_board_json(board_, board));
    ASSERT_TRUE(launch()) << errors();
    const auto is_body = [](Rgb3 rgb) { return testing::near_rgb(rgb, kNoteBody, 3); };
    ASSERT_TRUE(wait_for_pixel("the first note", 704, 504, is_body)) << errors();

    const std::array<int, 2> corner{40, 60};
    xdotool({"mousemove", std::to_string(origin_[0] + corner[0]), std::to_string(origin_[1] + corner[1])});
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
    xdotool_then_frame({"key", "--window", std::to_string(window_), "n"});
    const testing::Waited editor = note_editor_ready({float(corner[0]), float(corner[1])});
    ASSERT_TRUE(editor) << editor.message();
    xdotool_then_frame({"type", "--window", std::to_string(window_), "--delay", "10", sentence});
    for (int i = 0; i < 3; ++i) xdotool_then_frame({"key", "--window", std::to_string(window_), "Return"});
    // The note has grown to hold its lines.
    const testing::Waited grown = wait_for_pixel("the note grown to " + std::to_string(height), corner[0] + 4,
                                                 corner[1] + height - 3, is_body);
    ASSERT_TRUE(grown) << grown.message();
    ASSERT_TRUE(wait_for_pixel("the note no taller", corner[0] + 4, corner[1] + height + 3,
                               [&](Rgb3 rgb) { return !is_body(rgb); }));

    // The caret's ink where it stands after the Enters, at the start of the line below
    // the two empty ones (the part inside the note's body): the editor is still open,
    // or, once none is left, the card draws the text.
    const int caret_top = 12 + int(lines + 2) * 18;
    const auto caret_ink = [&](const RgbaImage& shot) {
        return testing::ink_mask(shot, origin_[0] + corner[0] + 8, origin_[1] + corner[1] + caret_top, 10,
                                 height - caret_top - 1,
                                 [](const std::uint8_t* p) { return p[0] < (kNoteBody[0] + kNoteText[0]) / 2; })
            .count();
    };

    // While editing: the sentence's lines, stable from one screenshot to the next.
    testing::InkMask editing;
    const testing::Waited typed = testing::wait_for("the typed lines", [&](std::string& seen) {
        const RgbaImage shot = x_.screenshot();
        const testing::InkMask now = text_ink(shot, corner, kWidth, int(lines));
        const int caret = caret_ink(shot);
        const bool same = now.ink == editing.ink;
        seen = std::to_string(now.count()) + " pixels of ink" + (same ? "" : ", changing") + ", " +
               std::to_string(caret) + " of the caret";
        editing = now;
        return same && now.count() > 200 && caret >= 5;
    });
    ASSERT_TRUE(typed) << typed.message();
    const RgbaImage while_editing = x_.screenshot();

    // After the commit the card draws the text itself: the caret is gone (a frame drawn
    // after xdotool started may still be the editor's).
    xdotool_then_frame({"key", "--window", std::to_string(window_), "Escape"});
    testing::InkMask committed;
    const testing::Waited shown = testing::wait_for("the card's lines", [&](std::string& seen) {
        const RgbaImage shot = x_.screenshot();
        const testing::InkMask now = text_ink(shot, corner, kWidth, int(lines));
        const int caret = caret_ink(shot);
        const bool same = now.ink == committed.ink;
        seen = std::to_string(now.count()) + " pixels of ink" + (same ? "" : ", changing") + ", " +
               std::to_string(caret) + " of the caret";
        committed = now;
        return same && now.count() > 200 && caret == 0;
    });
    ASSERT_TRUE(shown) << shown.message();
    const RgbaImage after_commit = x_.screenshot();
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "note-editing.png", while_editing);
        (void)write_png(std::filesystem::path(dir) / "note-committed.png", after_commit);
    }
    // The same lines in the same places: the ink of each line's rows alike.
    ASSERT_EQ(editing.width, committed.width);
    for (std::size_t line = 0; line < lines; ++line) {
        int differ = 0;
        int ink = 0;
        for (int y = int(line) * 18; y < int(line + 1) * 18; ++y) {
            for (int x = 0; x < editing.width; ++x) {
                differ += editing.at(x, y) != committed.at(x, y);
                ink += committed.at(x, y);
            }
        }
        EXPECT_GT(ink, 20) << "line " << line << " shows no text after the commit";
        EXPECT_LE(differ * 20, ink) << "line " << line << ": " << differ << " of " << ink << " pixels differ";
    }
    EXPECT_TRUE(is_body(pixel(corner[0] + 4, corner[1] + height - 3))) << "the note shrank after the commit";
}

}  // namespace
}  // namespace plume
