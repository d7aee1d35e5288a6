// The real program in a real window, each test on an Xvfb server of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/recent_json.h"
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
    std::unique_ptr<ChildProcess> start(const std::filesystem::path& folder, const std::string& display = "",
                                        const std::string& stderr_name = "stderr.txt",
                                        std::optional<std::uint64_t> file_size_limit = std::nullopt) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{PLUMEDECK_EXE, folder.string()},
                                              environment(display.empty() ? x_.display_name() : display),
                                              dir_ / stderr_name, file_size_limit);
    }
    std::string errors(const std::string& stderr_name = "stderr.txt") const {
        return testing::read_file(dir_ / stderr_name);
    }

    // board.json as the test writes it: the board's text with a key of the test's own,
    // which the program's writer leaves out, so a save by the program shows.
    std::string write_marked_board(const Board& board) {
        Result<std::string> text = serialize_board(board);
        EXPECT_TRUE(text);
        std::string marked = text ? *text : std::string();
        marked.insert(1, "\n  \"written_by_the_test\": true,");
        testing::write_file(board_ / "board.json", std::vector<std::uint8_t>(marked.begin(), marked.end()));
        return marked;
    }
    std::string board_text() const { return testing::read_file(board_ / "board.json"); }
    bool unused_image_there() const { return std::filesystem::exists(board_ / "images/ffffffffffffffff.png"); }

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

TEST_F(RealWindow, ACloseWhoseSaveFailsSaysSoAndEndsWithOne) {
    Board board = make_board(kThree);
    for (int i = 0; i < 60; ++i) board.items.push_back(testing::note_item(board.next_id++, "a note to make the board long"));
    const std::string before = write_marked_board(board);
    ASSERT_GT(before.size(), 16384u);
    // No file may grow past 16 KiB: board.json.tmp cannot be written, as on a full disk.
    auto app = start(board_, "", "stderr.txt", 16384);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 30s);
    ASSERT_TRUE(window) << errors();
    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(30s), 1);
    EXPECT_EQ(errors(), "plumedeck: could not save " + board_.string() + ": File too large\n");
    EXPECT_EQ(board_text(), before);
    EXPECT_FALSE(std::filesystem::exists(board_ / "board.json.tmp"));
    EXPECT_TRUE(unused_image_there());  // never pruned after a failed save
}

TEST_F(RealWindow, TerminationSignalsCloseTheWindowAsItsCloseButtonDoes) {
    const Board board = make_board(kThree);
    const std::string saved_text = *serialize_board(board);
    struct Case {
        int signal_number;
        bool new_board;  // no board.json yet: the board is written on the way out too
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE("signal " + std::to_string(c.signal_number));
        write_marked_board(board);
        if (c.new_board) std::filesystem::remove(board_ / "board.json");
        testing::put_png(board_, "ffffffffffffffff.png", testing::solid_image(2, 2, {0, 0, 0, 255}));
        auto app = start(board_);
        const std::optional<Window> window = x_.wait_for_window("plumedeck", 30s, app->pid());
        ASSERT_TRUE(window) << errors();
        std::this_thread::sleep_for(300ms);  // before the 0.8 s an autosave would wait
        app->send_signal(c.signal_number);
        EXPECT_EQ(app->wait_for_exit(30s), 0) << errors();
        if (c.new_board) {
            EXPECT_EQ(load_board(board_).outcome, LoadOutcome::Loaded);
        } else {
            EXPECT_EQ(board_text(), saved_text);  // saved by the program
            EXPECT_FALSE(unused_image_there());   // and pruned
        }
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(RealWindow, ASecondWindowOnTheSameBoardNeitherSavesNorPrunes) {
    const Board board = make_board(kThree);
    const std::string marked = write_marked_board(board);
    auto first = start(board_, "", "first.txt");
    const std::optional<Window> first_window = x_.wait_for_window("plumedeck", 30s, first->pid());
    ASSERT_TRUE(first_window) << errors("first.txt");
    auto second = start(board_, "", "second.txt");
    const std::optional<Window> second_window = x_.wait_for_window("plumedeck", 30s, second->pid());
    ASSERT_TRUE(second_window) << errors("second.txt");
    EXPECT_TRUE(pictures_shown(*second_window, kThree, 30s));  // it shows the board all the same

    x_.request_close(*second_window);
    EXPECT_EQ(second->wait_for_exit(30s), 0) << errors("second.txt");
    EXPECT_EQ(board_text(), marked);
    EXPECT_TRUE(unused_image_there());
    EXPECT_EQ(errors("second.txt"), "");

    x_.request_close(*first_window);
    EXPECT_EQ(first->wait_for_exit(30s), 0) << errors("first.txt");
    EXPECT_EQ(board_text(), *serialize_board(board));
    EXPECT_FALSE(unused_image_there());
    EXPECT_EQ(errors("first.txt"), "");
}

// Killed at random moments of its start-up (load, recent-boards list, first frames)
// and of its closing save and prune, the program never leaves a board.json that
// cannot be read, one that names a deleted file, nor a broken recent-boards list.
TEST_F(RealWindow, KilledAtAnyMomentTheBoardStaysWhole) {
    Board board = make_board(kThree);
    for (int i = 0; i < 200; ++i) board.items.push_back(testing::note_item(board.next_id++, "note " + std::to_string(i)));
    const std::string marked = write_marked_board(board);
    const std::string saved = *serialize_board(board);
    const std::filesystem::path recent = dir_ / "config/plumedeck/recent.json";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto between = [&](int low, int high) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random));
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::put_png(board_, "ffffffffffffffff.png", testing::solid_image(2, 2, {0, 0, 0, 255}));
        auto app = start(board_);
        if (round % 2 == 0) {
            std::this_thread::sleep_for(between(0, 600));  // during start-up
        } else {
            const std::optional<Window> window = x_.wait_for_window("plumedeck", 30s, app->pid());
            ASSERT_TRUE(window) << errors();
            ASSERT_TRUE(pictures_shown(*window, kThree, 30s));  // running, idle
            app->send_signal(SIGTERM);  // the closing frame saves and prunes
            std::this_thread::sleep_for(between(0, 200));
        }
        app->send_signal(SIGKILL);
        ASSERT_TRUE(app->wait_for_exit(30s));

        const std::string text = board_text();
        EXPECT_TRUE(text == marked || text == saved) << text.substr(0, 200);
        const LoadedBoard loaded = load_board(board_);
        ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << loaded.error;
        for (const Item& item : loaded.board.items) {
            if (!item.file.empty()) {
                ASSERT_TRUE(std::filesystem::exists(board_ / "images" / item.file));
            }
        }
        if (std::filesystem::exists(recent)) {
            EXPECT_TRUE(deserialize_recent(testing::read_file(recent))) << testing::read_file(recent);
        }
        write_marked_board(board);  // the next round starts from the test's text again
    }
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
