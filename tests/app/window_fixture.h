#pragma once
// The fixture the window tests share: a private Xvfb server, a scratch folder with a
// board folder in it, and the program started on that board with xdotool to drive it.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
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

    // Starts the program on the board folder; true when its window shows.
    bool launch(const std::map<std::string, std::string>& extra_env = {}) {
        return launch_program(x_, PLUMEDECK_EXE, board_, dir_.path(), app_, window_, origin_, extra_env);
    }
    void xdotool(const std::vector<std::string>& args) { EXPECT_EQ(run_xdotool(x_, args), 0) << args[0]; }
    std::string errors() const { return read_file(dir_ / "stderr.txt"); }

    TempDir dir_;
    XServer x_;
    std::filesystem::path board_;
    std::unique_ptr<ChildProcess> app_;
    Window window_ = 0;
    std::array<int, 2> origin_{};

private:
    std::string screenshot_prefix_;
};

}  // namespace plume::testing
