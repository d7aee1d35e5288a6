// The real program in a real window, each test on an Xvfb server of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;

struct Picture {
    Vec2 pos;
    Vec2 size;
    std::array<std::uint8_t, 4> color;
};

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        board_ = dir_ / "board";
    }

    std::map<std::string, std::string> environment(const std::string& display) const {
        return testing::program_environment(display, dir_.path());
    }
    std::unique_ptr<ChildProcess> start(const std::filesystem::path& folder, const std::string& display = "") {
        return std::make_unique<ChildProcess>(std::vector<std::string>{PLUMEDECK_EXE, folder.string()},
                                              environment(display.empty() ? x_.display_name() : display),
                                              dir_ / "stderr.txt");
    }
    std::string errors() const { return testing::read_file(dir_ / "stderr.txt"); }

    // A board of solid pictures at zoom 1, plus an image file no item uses.
    Board make_board(const std::vector<Picture>& pictures) {
        EXPECT_TRUE(ensure_images_folder(board_));
        Board board;
        for (const Picture& p : pictures) {
            const RgbaImage image = testing::solid_image(std::uint32_t(p.size.x), std::uint32_t(p.size.y), p.color);
            Result<std::vector<std::uint8_t>> png = encode_png(image);
            EXPECT_TRUE(png);
            Result<std::string> name = store_imported_file(board_, *png, "png");
            EXPECT_TRUE(name);
            board.items.push_back(testing::image_item(board.next_id++, *name, p.pos, p.size));
        }
        testing::put_png(board_, "ffffffffffffffff.png", testing::solid_image(2, 2, {0, 0, 0, 255}));
        return board;
    }

    // Waits until every picture shows its colour at its centre.
    bool pictures_shown(Window window, const std::vector<Picture>& pictures, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        const auto origin = x_.window_origin(window);
        do {
            bool all = true;
            for (const Picture& p : pictures) {
                const auto rgb = x_.pixel(origin[0] + int(p.pos.x + p.size.x / 2), origin[1] + int(p.pos.y + p.size.y / 2));
                for (int c = 0; c < 3; ++c) all = all && std::abs(int(rgb[std::size_t(c)]) - p.color[std::size_t(c)]) <= 2;
            }
            if (all) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    void keep_screenshot(const std::string& name) {
        const char* dir = std::getenv("PLUME_SCREENSHOT_DIR");
        if (dir) (void)write_png(std::filesystem::path(dir) / name, x_.screenshot());
    }

    TempDir dir_;
    XServer x_;
    std::filesystem::path board_;
};

const std::vector<Picture> kThree = {
    {{40, 40}, {300, 200}, {220, 40, 40, 255}},
    {{400, 60}, {240, 320}, {40, 200, 60, 255}},
    {{80, 420}, {500, 220}, {40, 60, 220, 255}},
};

TEST_F(RealWindow, ShowsTheBoardsImagesAndSavesAndPrunesWhenClosed) {
    const Board board = make_board(kThree);
    // Written with an unknown key, which the program's own writer leaves out.
    Result<std::string> text = serialize_board(board);
    ASSERT_TRUE(text);
    std::string marked = *text;
    marked.insert(1, "\n  \"written_by_the_test\": true,");
    testing::write_file(board_ / "board.json", std::vector<std::uint8_t>(marked.begin(), marked.end()));

    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 10s);
    ASSERT_TRUE(window) << errors();
    EXPECT_TRUE(pictures_shown(*window, kThree, 10s));
    keep_screenshot("three-images.png");

    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(10s), 0) << errors();
    EXPECT_EQ(testing::read_file(board_ / "board.json"), *text);
    EXPECT_FALSE(std::filesystem::exists(board_ / "images/ffffffffffffffff.png"));
    for (const Item& item : board.items) EXPECT_TRUE(std::filesystem::exists(board_ / "images" / item.file));
    EXPECT_EQ(errors(), "");
}

TEST_F(RealWindow, AnIdleWindowUsesNoProcessorTime) {
    const Board board = make_board(kThree);
    ASSERT_TRUE(save_board_json(board_, board));
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 10s);
    ASSERT_TRUE(window) << errors();
    ASSERT_TRUE(pictures_shown(*window, kThree, 10s));
    std::this_thread::sleep_for(500ms);  // the frames that settle the first input
    const double before = app->cpu_seconds();
    std::this_thread::sleep_for(5s);
    const double used = app->cpu_seconds() - before;
    EXPECT_LT(used / 5.0, 0.01) << used << " s of processor time in 5 s";
    EXPECT_TRUE(app->running());
}

TEST_F(RealWindow, TransparentWhereNothingIsPainted) {
    Board board = make_board(kThree);
    board.window.opacity = 0.5f;  // the canvas and its pictures are faded to half
    ASSERT_TRUE(save_board_json(board_, board));
    ChildProcess compositor({"/usr/bin/xcompmgr"}, {{"DISPLAY", x_.display_name()}});
    std::this_thread::sleep_for(300ms);
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 10s);
    ASSERT_TRUE(window) << errors();
    const auto origin = x_.window_origin(*window);
    const auto outside = x_.pixel(origin[0] + 1000, origin[1] + 1000);
    EXPECT_NE(outside, (std::array<std::uint8_t, 3>{0, 0, 0}));
    // Premultiplied colours at half opacity: the window holds the pictures over the
    // canvas background, and the compositor lays that over the desktop.
    const double a = 128.0 / 255.0;
    const std::array<double, 3> background = {15, 16, 17};  // (30, 31, 34) faded by 0.5
    auto over_desktop = [&](double value, double alpha, std::size_t c) {
        return std::uint8_t(std::lround(value + outside[c] * (1.0 - alpha)));
    };
    std::vector<Picture> seen = kThree;
    for (Picture& p : seen) {
        for (std::size_t c = 0; c < 3; ++c) {
            p.color[c] = over_desktop(std::round(p.color[c] * 0.5) + background[c] * (1.0 - a), a + a * (1.0 - a), c);
        }
    }
    ASSERT_TRUE(pictures_shown(*window, seen, 10s));
    keep_screenshot("transparent.png");
    // Between the pictures the desktop shows through the faded canvas background.
    const auto inside = x_.pixel(origin[0] + 1000, origin[1] + 700);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(int(inside[c]), int(over_desktop(background[c], a, c)), 2) << c;
    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(10s), 0) << errors();
}

TEST_F(RealWindow, AnUnparsableBoardOpensEmptyAndStaysByteIdentical) {
    make_board(kThree);
    const std::string broken = "{\"items\": [ {\"id\": 1,,, ]\n";
    testing::write_file(board_ / "board.json", std::vector<std::uint8_t>(broken.begin(), broken.end()));
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 10s);
    ASSERT_TRUE(window) << errors();
    std::this_thread::sleep_for(1s);
    const auto origin = x_.window_origin(*window);
    for (const Picture& p : kThree) {  // the board shows none of the files in its folder
        const auto rgb = x_.pixel(origin[0] + int(p.pos.x + p.size.x / 2), origin[1] + int(p.pos.y + p.size.y / 2));
        EXPECT_NE(rgb[0], p.color[0]);
    }
    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(10s), 0);
    EXPECT_EQ(testing::read_file(board_ / "board.json"), broken);
    EXPECT_TRUE(std::filesystem::exists(board_ / "images/ffffffffffffffff.png"));  // never pruned
    const std::string err = errors();
    EXPECT_EQ(err.rfind("plumedeck: could not parse " + (board_ / "board.json").string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(RealWindow, AFolderThatCannotBeCreatedOpensNoWindow) {
    testing::write_file(dir_ / "file.txt", {'x'});
    const std::filesystem::path bad = dir_ / "file.txt" / "board";
    x_.watch_window_creation();
    auto app = start(bad);
    EXPECT_EQ(app->wait_for_exit(10s), 1);
    EXPECT_EQ(errors(), "plumedeck: cannot open board at " + bad.string() + ": Not a directory\n");
    EXPECT_FALSE(x_.window_created());
}

TEST_F(RealWindow, AWindowThatCannotOpenEndsWithTheToolkitsError) {
    auto app = start(board_, ":12345");  // no such display
    EXPECT_EQ(app->wait_for_exit(10s), 1);
    const std::string err = errors();
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace plume
