#pragma once
// The fixture the window tests share: a private Xvfb server, a scratch folder with a
// board folder in it, and the program started on that board with xdotool to drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "support/saved_board.h"
#include "x11_session.h"

namespace plume::testing {

// When PLUME_SCREENSHOT_DIR is set, writes the screen of `x` there as
// "<prefix>-<current test name>.png".
inline void keep_screenshot(XServer& x, const std::string& prefix) {
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        (void)write_png(std::filesystem::path(dir) / (prefix + "-" + name + ".png"), x.screenshot());
    }
}

// A picture of one colour on a test board, where it lies at zoom 1.
struct SolidPicture {
    Vec2 pos;
    Vec2 size;
    std::array<std::uint8_t, 3> color;
};

// Stores each picture in the image store of `board_dir` and saves a board.json that
// shows them at zoom 1, in the order given.
inline void save_solid_picture_board(const std::filesystem::path& board_dir, const std::vector<SolidPicture>& pictures) {
    Board board;
    for (const SolidPicture& p : pictures) {
        Result<std::vector<std::uint8_t>> png = encode_png(solid_image(
            std::uint32_t(p.size.x), std::uint32_t(p.size.y), {p.color[0], p.color[1], p.color[2], 255}));
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(board_dir, *png, "png");
        ASSERT_TRUE(name);
        board.items.push_back(image_item(board.next_id++, *name, p.pos, p.size));
    }
    ASSERT_TRUE(save_board_json(board_dir, board));
}

class ProgramWindowTest : public ::testing::Test {
protected:
    // With a `screenshot_prefix`, each test leaves the screen as it ended in
    // PLUME_SCREENSHOT_DIR when that is set.
    explicit ProgramWindowTest(std::string screenshot_prefix = "") : screenshot_prefix_(std::move(screenshot_prefix)) {}

    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        board_ = dir_ / "board";
        ASSERT_TRUE(ensure_images_folder(board_));
    }
    void TearDown() override {
        if (!screenshot_prefix_.empty()) keep_screenshot(x_, screenshot_prefix_);
    }

    // Starts the program on the board folder; true when its window shows. The program
    // writes a line for each frame it draws into frames_file(), unless `extra_env` sets
    // that variable itself.
    bool launch(const std::map<std::string, std::string>& extra_env = {}) {
        std::map<std::string, std::string> env = extra_env;
        env.try_emplace("PLUMEDECK_FRAME_TIMES", frames_file().string());
        return launch_program(x_, PLUMEDECK_EXE, board_, dir_.path(), app_, window_, origin_, env);
    }
    void xdotool(const std::vector<std::string>& args) {
        if (args.size() == 3 && args[0] == "mousemove") pointer_ = {std::atoi(args[1].c_str()), std::atoi(args[2].c_str())};
        EXPECT_EQ(run_xdotool(x_, args), 0) << args[0];
    }
    // Runs xdotool and waits until the window has drawn a frame that started after
    // xdotool did: the program, idle until input comes, draws that frame for the input
    // (it may take it in before xdotool has ended). A move to where the pointer already
    // is sends nothing, so it waits for nothing.
    void xdotool_then_frame(const std::vector<std::string>& args) {
        if (args.size() == 3 && args[0] == "mousemove" &&
            pointer_ == std::array<int, 2>{std::atoi(args[1].c_str()), std::atoi(args[2].c_str())}) {
            return;
        }
        const auto sent = std::chrono::steady_clock::now();
        xdotool(args);
        const testing::Waited drawn = frame_after(sent, "xdotool " + args[0]);
        EXPECT_TRUE(drawn) << drawn.message();
    }
    // A key or typed text, taken in by a frame before the next.
    void key(const std::string& keys) { xdotool_then_frame({"key", "--window", std::to_string(window_), keys}); }
    void type(const std::string& text) { xdotool_then_frame({"type", "--window", std::to_string(window_), text}); }
    // Where the first widget of `kind` down the open window's left edge is, on the
    // screen, once two looks in a row find it at the same place (the window's first
    // frames measure it); none when it never settles.
    std::optional<std::array<int, 2>> first_widget(Widget kind) {
        std::optional<std::array<int, 2>> at;
        std::optional<std::array<int, 2>> before;
        const Waited found = wait_for("a widget on the open window's left", [&](std::string& seen) {
            before = at;
            at = first_widget_on_the_left(x_.screenshot(), kind);
            seen = at ? "one at " + std::to_string((*at)[0]) + "," + std::to_string((*at)[1]) : "none";
            return at && at == before;
        });
        if (!found) return std::nullopt;
        return at;
    }
    // Moves the pointer to `at` on the screen and clicks there, each taken in by a frame.
    void click_at(std::array<int, 2> at) {
        xdotool_then_frame({"mousemove", std::to_string(at[0]), std::to_string(at[1])});
        xdotool_then_frame({"click", "1"});
    }
    // Clicks the first widget of `kind` down the open window's left edge.
    bool click_first(Widget kind) {
        const std::optional<std::array<int, 2>> at = first_widget(kind);
        if (!at) return false;
        click_at(*at);
        return true;
    }
    // Waits until the program has drawn a frame that started after `moment`.
    Waited frame_after(std::chrono::steady_clock::time_point moment, const std::string& after_what = "that moment") {
        const double at = std::chrono::duration<double>(moment.time_since_epoch()).count();
        return wait_for("a frame drawn after " + after_what, [&](std::string& seen) {
            const std::optional<double> last = last_frame_start();
            seen = last ? "the last frame started " + std::to_string(at - *last) + " s before" : "no frame drawn yet";
            return last && *last > at;
        });
    }
    // When the last frame drawn started, on the monotonic clock; none before the first.
    std::optional<double> last_frame_start() const {
        const std::string text = read_file(frames_file());
        const std::size_t end = text.rfind('\n');
        if (end == std::string::npos) return std::nullopt;
        const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
        const std::string line = text.substr(start == std::string::npos || end == 0 ? 0 : start + 1, end);
        char* stop = nullptr;
        const double value = std::strtod(line.c_str(), &stop);
        if (stop == line.c_str()) return std::nullopt;
        return value;
    }
    std::filesystem::path frames_file() const { return dir_ / "frames.txt"; }
    // Waits until a note of the first colour, its top-left corner at `corner` in the
    // window at zoom 1, shows its text editor ready for typing: the note's body with
    // the caret where its text starts.
    Waited note_editor_ready(Vec2 corner) {
        return wait_for("the note editor's caret at " + std::to_string(int(corner.x)) + "," + std::to_string(int(corner.y)),
                        [&](std::string& seen) {
                            const RgbaImage shot = x_.screenshot();
                            const auto at = [&](int x, int y) {
                                return shot.at(std::uint32_t(origin_[0] + int(corner.x) + x),
                                               std::uint32_t(origin_[1] + int(corner.y) + y));
                            };
                            const std::uint8_t* body = at(4, 4);
                            const bool note = near_rgb({body[0], body[1], body[2]}, {247, 226, 124}, 3);
                            int caret_rows = 0;  // rows with ink where the text starts
                            for (int y = 2; y < 40; ++y) {
                                bool ink = false;
                                for (int x = 6; x < 20 && !ink; ++x) ink = at(x, y)[0] < (247 + 40) / 2;
                                caret_rows += ink;
                            }
                            seen = std::string(note ? "the note's body" : "no note body") + ", " +
                                   std::to_string(caret_rows) + " rows of ink where the caret goes";
                            return note && caret_rows >= 10;
                        });
    }
    // The screen pixel at the window point `p`.
    std::array<std::uint8_t, 3> window_pixel(Vec2 p) { return x_.pixel(origin_[0] + int(p.x), origin_[1] + int(p.y)); }
    // Waits until each picture shows its colour (within `tolerance`) at its centre; a
    // failure says the first that did not and the colour there.
    Waited pictures_shown(const std::vector<SolidPicture>& pictures, int tolerance = 3) {
        return wait_for("every picture shown", [&](std::string& seen) {
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const SolidPicture& p = pictures[i];
                const std::array<std::uint8_t, 3> got = window_pixel({p.pos.x + p.size.x / 2, p.pos.y + p.size.y / 2});
                if (!near_rgb(got, p.color, tolerance)) {
                    seen = "picture " + std::to_string(i + 1) + "'s centre is " + rgb_text(got);
                    return false;
                }
            }
            return true;
        });
    }
    // Waits until the board the program saves satisfies `ok` (the autosave follows a
    // change shortly); the board then, or none after a failure that says what was saved
    // last (and what `looks.also_seen` adds).
    std::optional<Board> wait_for_saved(std::string_view what, const std::function<bool(const Board&)>& ok,
                                        const SavedBoardLooks& looks = {}) {
        SavedBoard saved = wait_for_saved_board(board_, what, ok, looks);
        EXPECT_TRUE(saved) << saved.message();
        return saved ? std::move(saved.board) : std::nullopt;
    }
    std::string errors() const { return read_file(dir_ / "stderr.txt"); }

    TempDir dir_;
    XServer x_;
    std::filesystem::path board_;
    std::unique_ptr<ChildProcess> app_;
    Window window_ = 0;
    std::array<int, 2> origin_{};

private:
    std::array<int, 2> pointer_{-1, -1};  // where xdotool last moved the pointer on the screen
    std::string screenshot_prefix_;
};

}  // namespace plume::testing
