// Keyboard commands in the real program under Xvfb, typed with xdotool as a user
// would; the results are read back from the board.json the program saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;
using Rgb3 = std::array<std::uint8_t, 3>;

constexpr Rgb3 kRed{220, 40, 40};
constexpr Rgb3 kCanvas{30, 31, 34};  // the canvas background
constexpr Vec2 kPicturePos{100, 100};
constexpr Vec2 kPictureSize{200, 150};

class KeyboardWindow : public testing::ProgramWindowTest {
protected:
    KeyboardWindow() : ProgramWindowTest("keyboard") {}


    // A board of one red picture at zoom 1.
    Board picture_board() {
        Result<std::vector<std::uint8_t>> png =
            encode_png(testing::solid_image(std::uint32_t(kPictureSize.x), std::uint32_t(kPictureSize.y),
                                            {kRed[0], kRed[1], kRed[2], 255}));
        EXPECT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        EXPECT_TRUE(name);
        Board board;
        board.items.push_back(testing::image_item(board.next_id++, name ? *name : "", kPicturePos, kPictureSize));
        return board;
    }

    // Starts the program on `board` and waits until it shows; the pointer rests on the
    // empty canvas and the window has the keyboard focus.
    void start(const Board& board) {
        ASSERT_TRUE(save_board_json(board_, board));
        ASSERT_TRUE(launch()) << errors();
        // With no compositor the screen shows the window's own pixels: at an opacity
        // below 1, the picture's colour premultiplied by it over the faded canvas.
        const float opacity = board.window.opacity;
        const auto shown_channel = [&](std::size_t c) {
            return std::uint8_t(std::lround(float(kRed[c]) * opacity + float(kCanvas[c]) * opacity * (1 - opacity)));
        };
        const Rgb3 shown_red{shown_channel(0), shown_channel(1), shown_channel(2)};
        const testing::Waited shown = pictures_shown({{kPicturePos, kPictureSize, shown_red}});
        ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
        move_to({700, 500});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    void key(const std::string& keys) { xdotool({"key", "--window", std::to_string(window_), keys}); }
    void move_to(Vec2 p) {
        xdotool({"mousemove", std::to_string(origin_[0] + int(std::lround(p.x))),
                 std::to_string(origin_[1] + int(std::lround(p.y)))});
    }
    void click_at(Vec2 p) {
        move_to(p);
        xdotool({"click", "1"});
    }

    static Vec2 picture_centre() { return {kPicturePos.x + kPictureSize.x / 2, kPicturePos.y + kPictureSize.y / 2}; }

    // The board as last saved, or none while board.json cannot be loaded.
    std::optional<Board> saved() {
        LoadedBoard loaded = load_board(board_);
        if (loaded.outcome != LoadOutcome::Loaded) return std::nullopt;
        return loaded.board;
    }
    // Waits until the saved board satisfies `ok` (the autosave follows a change by 0.8 s).
    // `nudge` moves the pointer by one point between looks, for replies that wait for
    // the next frame.
    std::optional<Board> wait_for_saved(std::string_view what, const std::function<bool(const Board&)>& ok,
                                        bool nudge = false) {
        int step = 0;
        testing::SavedBoardLooks looks;
        if (nudge) looks.before_each = [&] { move_to({700.0f + float(++step % 2), 500}); };
        return ProgramWindowTest::wait_for_saved(what, ok, looks);
    }
    std::optional<Board> close_and_load() {
        x_.request_close(window_);
        EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
        return saved();
    }
};

const Item* first_of_kind(const Board& board, std::size_t kind_index) {
    for (const Item& item : board.items) {
        if (item.kind.index() == kind_index) return &item;
    }
    return nullptr;
}
const Item* note_with_text(const Board& board, const std::string& text) {
    for (const Item& item : board.items) {
        if (const auto* note = std::get_if<kind::Note>(&item.kind); note && note->text == text) return &item;
    }
    return nullptr;
}

TEST_F(KeyboardWindow, SelectAllRotateMirrorGreyAreSaved) {
    start(picture_board());
    key("ctrl+a");
    key("r");
    key("m");
    key("b");
    // The picture turns gray once the last key is through.
    const testing::Waited grey = testing::wait_for_pixel(
        "the picture grey", [&] { return window_pixel(picture_centre()); },
        [](const Rgb3& p) { return p[0] == p[1] && p[1] == p[2] && p[0] > 40; });
    ASSERT_TRUE(grey) << grey.message() << "\n" << errors();
    std::optional<Board> board = close_and_load();
    ASSERT_TRUE(board);
    ASSERT_EQ(board->items.size(), 1u);
    const Item& item = board->items[0];
    EXPECT_EQ(item.rotation, 1);
    EXPECT_TRUE(item.flip_x);
    EXPECT_TRUE(item.grayscale);
    EXPECT_EQ(item.size, (Vec2{kPictureSize.y, kPictureSize.x}));  // a quarter turn about the centre
    EXPECT_EQ(item.pos, (Vec2{kPicturePos.x + 25, kPicturePos.y - 25}));
}

TEST_F(KeyboardWindow, ATypedNoteIsSavedAndUndone) {
    start(picture_board());
    move_to({500, 400});
    key("n");
    const testing::Waited ready = note_editor_ready({500, 400});
    ASSERT_TRUE(ready) << ready.message();
    xdotool({"type", "--window", std::to_string(window_), "oak"});
    click_at({900, 650});
    std::optional<Board> with_note =
        wait_for_saved("the note \"oak\" saved", [](const Board& b) { return note_with_text(b, "oak") != nullptr; });
    ASSERT_TRUE(with_note) << errors();
    EXPECT_EQ(note_with_text(*with_note, "oak")->pos, (Vec2{500, 400}));
    EXPECT_EQ(with_note->items.size(), 2u);  // "o", "a" and "k" ran no command

    key("ctrl+z");
    std::optional<Board> undone =
        wait_for_saved("the note \"oak\" undone", [](const Board& b) { return note_with_text(b, "oak") == nullptr; });
    ASSERT_TRUE(undone) << errors();
    std::optional<Board> closed = close_and_load();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->items.size(), 1u);
    EXPECT_EQ(first_of_kind(*closed, 2), nullptr);  // no note
}

TEST_F(KeyboardWindow, PPutsAPaletteBelowTheSelectedPicture) {
    start(picture_board());
    click_at(picture_centre());
    key("p");
    std::optional<Board> board = wait_for_saved(
        "a palette saved", [](const Board& b) { return first_of_kind(b, 1) != nullptr; }, /*nudge=*/true);
    ASSERT_TRUE(board) << errors();
    const Item& palette = *first_of_kind(*board, 1);
    EXPECT_FALSE(std::get<kind::Palette>(palette.kind).colors.empty());
    EXPECT_FLOAT_EQ(palette.pos.x, kPicturePos.x);
    EXPECT_GT(palette.pos.y, kPicturePos.y + kPictureSize.y);  // below the picture
    EXPECT_FLOAT_EQ(palette.size.x, kPictureSize.x);
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
}

TEST_F(KeyboardWindow, ClosingBracketThreeTimesRaisesTheOpacityToEightTenths) {
    Board board = picture_board();
    board.window.opacity = 0.5f;
    start(board);
    key("bracketright");
    key("bracketright");
    key("bracketright");
    // X delivers the keys before the close request, and the program takes a frame's
    // events in order before its close save.
    std::optional<Board> closed = close_and_load();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->window.opacity, 0.8f);
}

}  // namespace
}  // namespace plume
