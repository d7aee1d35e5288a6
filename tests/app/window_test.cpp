// The real program in a real window, each test on an Xvfb server of its own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/recent_json.h"
#include "headless.h"
#include "image/codec.h"
#include "support/saved_board.h"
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
    bool unused_image_there() const { return std::filesystem::exists(board_ / "images" / unused_image_); }
    // Puts a picture no item uses into the store, as an import that was undone leaves one.
    void put_unused_image() {
        Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(2, 2, {0, 0, 0, 255}));
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        ASSERT_TRUE(name);
        unused_image_ = *name;
    }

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
        put_unused_image();
        return board;
    }

    // The screen pixel at the centre of `p` in the window.
    std::array<std::uint8_t, 3> centre_of(Window window, const Picture& p) {
        const auto origin = x_.window_origin(window);
        return x_.pixel(origin[0] + int(p.pos.x + p.size.x / 2), origin[1] + int(p.pos.y + p.size.y / 2));
    }
    // Waits until `picture` no longer shows its full colour at its centre: the window's
    // opacity went down.
    testing::Waited picture_faded(Window window, const Picture& picture) {
        return testing::wait_for_pixel(
            "the picture at " + std::to_string(int(picture.pos.x)) + "," + std::to_string(int(picture.pos.y)) +
                " no longer its full colour",
            [&] { return centre_of(window, picture); },
            [&](const testing::Rgb3& rgb) {
                return !testing::near_rgb(rgb, {picture.color[0], picture.color[1], picture.color[2]}, 2);
            });
    }
    // Presses "[" (window opacity one step down): a change to the board, shown once
    // `picture` is no longer its full colour. False when it was not shown.
    bool opacity_stepped(Window window, const Picture& picture) {
        const std::string id = std::to_string(window);
        if (testing::run_xdotool(x_, {"windowfocus", "--sync", id}) != 0) return false;
        if (testing::run_xdotool(x_, {"key", "--window", id, "bracketleft"}) != 0) return false;
        return bool(picture_faded(window, picture));
    }
    // Waits until every picture shows its colour at its centre (for the timeout or
    // the wait deadline, whichever is longer).
    bool pictures_shown(Window window, const std::vector<Picture>& pictures, std::chrono::milliseconds timeout) {
        const auto origin = x_.window_origin(window);
        return bool(testing::wait_for("every picture's colour at its centre", [&](std::string& seen) {
            bool all = true;
            for (const Picture& p : pictures) {
                const auto rgb = x_.pixel(origin[0] + int(p.pos.x + p.size.x / 2), origin[1] + int(p.pos.y + p.size.y / 2));
                bool near = true;
                for (int c = 0; c < 3; ++c) near = near && std::abs(int(rgb[std::size_t(c)]) - p.color[std::size_t(c)]) <= 2;
                if (!near) {
                    seen += testing::rgb_text(rgb) + " at the centre of the picture at " +
                            testing::point_text(p.pos.x, p.pos.y) + "; ";
                }
                all = all && near;
            }
            return all;
        }, {std::max(timeout, testing::wait_deadline())}));
    }
    // Waits until the pixel at (x, y) of the window is within `tolerance` of `want`.
    testing::Waited window_pixel_is(Window window, int x, int y, std::array<std::uint8_t, 3> want, int tolerance) {
        const auto origin = x_.window_origin(window);
        return testing::wait_for_colour(testing::point_text(x, y),
                                        [&] { return x_.pixel(origin[0] + x, origin[1] + y); }, want, tolerance,
                                        testing::wait_deadline());
    }

    // The pixels of the status bar along the window's bottom edge in the warning
    // colour: 20 or more while it shows a warning.
    int warning_pixels(Window window) {
        const RgbaImage screen = x_.screenshot();
        const auto origin = x_.window_origin(window);
        int amber = 0;
        for (int y = origin[1] + 800 - 30; y < origin[1] + 800; ++y) {
            for (int x = origin[0]; x < origin[0] + 1280; ++x) {
                if (x < 0 || y < 0 || std::uint32_t(x) >= screen.width || std::uint32_t(y) >= screen.height) continue;
                const std::uint8_t* p = &screen.pixels[(std::size_t(y) * screen.width + std::size_t(x)) * 4];
                if (testing::near_rgb({p[0], p[1], p[2]}, {240, 180, 70}, 24)) ++amber;
            }
        }
        return amber;
    }
    bool warning_shown(Window window) { return warning_pixels(window) >= 20; }
    // Waits until the status bar shows a warning, or (`shown` false) none.
    testing::Waited warning_is(Window window, bool shown) {
        return testing::wait_for(shown ? "a warning in the status bar" : "the status bar's warning gone",
                                 [&](std::string& seen) {
                                     const int amber = warning_pixels(window);
                                     seen = std::to_string(amber) + " pixels of the warning colour in the status bar";
                                     return (amber >= 20) == shown;
                                 });
    }

    void keep_screenshot(const std::string& name) {
        const char* dir = std::getenv("PLUME_SCREENSHOT_DIR");
        if (dir) (void)write_png(std::filesystem::path(dir) / name, x_.screenshot());
    }

    TempDir dir_;
    XServer x_;
    std::filesystem::path board_;
    std::string unused_image_;
};

constexpr std::array<std::uint8_t, 3> kCanvas{30, 31, 34};  // the canvas background

const std::vector<Picture> kThree = {
    {{40, 40}, {300, 200}, {220, 40, 40, 255}},
    {{400, 60}, {240, 320}, {40, 200, 60, 255}},
    {{80, 420}, {500, 220}, {40, 60, 220, 255}},
};

TEST_F(RealWindow, ShowsTheBoardsImagesAndPrunesWhenClosedWithoutRewritingAnUnchangedBoard) {
    const Board board = make_board(kThree);
    // Written with an unknown key, which the program's own writer leaves out.
    Result<std::string> text = serialize_board(board);
    ASSERT_TRUE(text);
    std::string marked = *text;
    marked.insert(1, "\n  \"written_by_the_test\": true,");
    testing::write_file(board_ / "board.json", std::vector<std::uint8_t>(marked.begin(), marked.end()));

    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    EXPECT_TRUE(pictures_shown(*window, kThree, testing::wait_deadline()));
    keep_screenshot("three-images.png");

    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0) << errors();
    EXPECT_EQ(testing::read_file(board_ / "board.json"), marked);  // nothing unsaved: nothing written
    EXPECT_FALSE(unused_image_there());
    for (const Item& item : board.items) EXPECT_TRUE(std::filesystem::exists(board_ / "images" / item.file));
    EXPECT_EQ(errors(), "");
}

TEST_F(RealWindow, AnIdleWindowUsesNoProcessorTime) {
    const Board board = make_board(kThree);
    ASSERT_TRUE(save_board_json(board_, board));
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    ASSERT_TRUE(pictures_shown(*window, kThree, testing::wait_deadline()));
    // The frames that settle the first input are over once the program goes a while
    // without using the processor; from there it must stay idle.
    double last_reading = app->cpu_seconds();
    auto last_change = std::chrono::steady_clock::now();
    const testing::Waited settled = testing::wait_for("a quarter second without processor time", [&](std::string& seen) {
        const double now = app->cpu_seconds();
        if (now != last_reading) {
            last_reading = now;
            last_change = std::chrono::steady_clock::now();
        }
        seen = std::to_string(now) + " s of processor time so far";
        return std::chrono::steady_clock::now() - last_change >= 250ms;
    });
    ASSERT_TRUE(settled) << settled.message();
    const double before = app->cpu_seconds();
    std::this_thread::sleep_for(5s);
    const double used = app->cpu_seconds() - before;
    EXPECT_LT(used / 5.0, 0.01) << used << " s of processor time in 5 s";
    EXPECT_TRUE(app->running());
}

// The program may start itself again to change how it takes memory; ps, top and
// pgrep still know it by its own name.
TEST_F(RealWindow, TheProcessGoesByTheProgramsName) {
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    const std::string comm = testing::read_file("/proc/" + std::to_string(app->pid()) + "/comm");
    EXPECT_EQ(comm, "plumedeck\n");
}

TEST_F(RealWindow, GtkIsNotLoadedUntilAFolderPickerOpens) {
    // Its libraries would cost every start of the program; the folder picker loads it.
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    const std::string maps = testing::read_file("/proc/" + std::to_string(app->pid()) + "/maps");
    ASSERT_NE(maps.find("libGL"), std::string::npos);  // the maps are the program's
    EXPECT_EQ(maps.find("libgtk-3"), std::string::npos);
}

TEST_F(RealWindow, TransparentWhereNothingIsPainted) {
    Board board = make_board(kThree);
    board.window.opacity = 0.5f;  // the canvas and its pictures are faded to half
    ASSERT_TRUE(save_board_json(board_, board));
    ChildProcess compositor({"/usr/bin/xcompmgr"}, {{"DISPLAY", x_.display_name()}});
    // The compositor is at work once it owns the screen's compositing selection.
    const Atom composite_selection = XInternAtom(x_.display(), "_NET_WM_CM_S0", False);
    const testing::Waited composited = testing::wait_for("xcompmgr to own _NET_WM_CM_S0", [&](std::string& seen) {
        seen = "no owner";
        return XGetSelectionOwner(x_.display(), composite_selection) != None;
    });
    ASSERT_TRUE(composited) << composited.message();
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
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
    ASSERT_TRUE(pictures_shown(*window, seen, testing::wait_deadline()));
    keep_screenshot("transparent.png");
    // Between the pictures the desktop shows through the faded canvas background.
    const auto inside = x_.pixel(origin[0] + 1000, origin[1] + 700);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(int(inside[c]), int(over_desktop(background[c], a, c)), 2) << c;
    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0) << errors();
}

TEST_F(RealWindow, AnUnparsableBoardOpensEmptyAndStaysByteIdentical) {
    make_board(kThree);
    const std::string broken = "{\"items\": [ {\"id\": 1,,, ]\n";
    testing::write_file(board_ / "board.json", std::vector<std::uint8_t>(broken.begin(), broken.end()));
    auto app = start(board_);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    // The empty board is drawn: the canvas shows where the first picture would be.
    const testing::Waited drawn = window_pixel_is(*window, int(kThree[0].pos.x + kThree[0].size.x / 2),
                                                  int(kThree[0].pos.y + kThree[0].size.y / 2), kCanvas, 3);
    ASSERT_TRUE(drawn) << drawn.message();
    const auto origin = x_.window_origin(*window);
    for (const Picture& p : kThree) {  // the board shows none of the files in its folder
        const auto rgb = x_.pixel(origin[0] + int(p.pos.x + p.size.x / 2), origin[1] + int(p.pos.y + p.size.y / 2));
        EXPECT_NE(rgb[0], p.color[0]);
    }
    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0);
    EXPECT_EQ(testing::read_file(board_ / "board.json"), broken);
    EXPECT_TRUE(unused_image_there());  // never pruned
    const std::string err = errors();
    EXPECT_EQ(err.rfind("plumedeck: could not parse " + (board_ / "board.json").string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(RealWindow, AFolderThatCannotBeCreatedOpensNoWindow) {
    testing::write_file(dir_ / "file.txt", {'x'});
    const std::filesystem::path bad = dir_ / "file.txt" / "board";
    x_.watch_window_creation();
    auto app = start(bad);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 1);
    EXPECT_EQ(errors(), "plumedeck: cannot open board at " + bad.string() + ": Not a directory\n");
    EXPECT_FALSE(x_.window_created());
}

TEST_F(RealWindow, ACloseWhoseSaveFailsKeepsTheWindowUntilAskedAgain) {
    Board board = make_board(kThree);
    for (int i = 0; i < 60; ++i) board.items.push_back(testing::note_item(board.next_id++, "a note to make the board long"));
    const std::string before = write_marked_board(board);
    ASSERT_GT(before.size(), 16384u);
    // No file may grow past 16 KiB: board.json.tmp cannot be written, as on a full disk.
    auto app = start(board_, "", "stderr.txt", 16384);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << errors();
    ASSERT_TRUE(pictures_shown(*window, kThree, 30s)) << errors();
    EXPECT_FALSE(warning_shown(*window));
    // Something to lose: a board with nothing unsaved would close at once.
    ASSERT_TRUE(opacity_stepped(*window, kThree[0])) << errors();
    const auto first_centre = [&] { return centre_of(*window, kThree[0]); };
    const auto faded = first_centre();
    x_.request_close(*window);
    // The window stays, and says in the warning colour why and what the next close does.
    const testing::Waited refused = warning_is(*window, true);
    ASSERT_TRUE(refused) << refused.message() << "\n" << errors();
    keep_screenshot("close-refused.png");
    EXPECT_TRUE(app->running());
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(testing::near_rgb(first_centre(), faded, 2));  // the board is still shown

    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 1);
    EXPECT_EQ(errors(), "plumedeck: could not save " + board_.string() + ": File too large\n");
    EXPECT_EQ(board_text(), before);
    EXPECT_FALSE(std::filesystem::exists(board_ / "board.json.tmp"));
    EXPECT_TRUE(unused_image_there());  // never pruned after a failed save
}

TEST_F(RealWindow, ATerminationSignalClosesAtOnceEvenWhenTheSaveFails) {
    Board board = make_board(kThree);
    for (int i = 0; i < 60; ++i) board.items.push_back(testing::note_item(board.next_id++, "a note to make the board long"));
    const std::string before = write_marked_board(board);
    auto app = start(board_, "", "stderr.txt", 16384);
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 30s, app->pid());
    ASSERT_TRUE(window) << errors();
    ASSERT_TRUE(pictures_shown(*window, kThree, 30s)) << errors();
    ASSERT_TRUE(opacity_stepped(*window, kThree[0])) << errors();  // a change the save cannot write
    app->send_signal(SIGTERM);
    EXPECT_EQ(app->wait_for_exit(30s), 1);
    EXPECT_EQ(errors(), "plumedeck: could not save " + board_.string() + ": File too large\n");
    EXPECT_EQ(board_text(), before);
}

TEST_F(RealWindow, TerminationSignalsCloseTheWindowAsItsCloseButtonDoes) {
    const Board board = make_board(kThree);
    struct Case {
        int signal_number;
        bool new_board;  // no board.json yet: the board is written on the way out too
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE("signal " + std::to_string(c.signal_number));
        const std::string marked = write_marked_board(board);
        if (c.new_board) std::filesystem::remove(board_ / "board.json");
        put_unused_image();
        auto app = start(board_);
        const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline(), app->pid());
        ASSERT_TRUE(window) << errors();
        // Signalled once the board is drawn (the canvas shows beside the pictures).
        const testing::Waited drawn = window_pixel_is(*window, 10, 10, kCanvas, 3);
        ASSERT_TRUE(drawn) << drawn.message();
        app->send_signal(c.signal_number);
        EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0) << errors();
        if (c.new_board) {
            EXPECT_EQ(load_board(board_).outcome, LoadOutcome::Loaded);
        } else {
            EXPECT_EQ(board_text(), marked);     // nothing unsaved: not written
            EXPECT_FALSE(unused_image_there());  // but pruned
        }
        EXPECT_EQ(errors(), "");
    }
}

// A change made by input and followed by SIGTERM as soon as the window shows it,
// before the autosave's 0.8 s are up, is saved by the close the signal asks for.
TEST_F(RealWindow, TerminationSoonAfterAnEditSavesTheEdit) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> keys;  // xdotool arguments after the window id
        std::function<bool(const Board&)> edited;
        // What the window shows once the edit is made, seen in a screenshot at the
        // window's origin; it may describe what it saw.
        std::function<bool(const RgbaImage&, std::array<int, 2>, std::string&)> shown;
    };
    // The first picture's centre no longer in its full colour: the opacity changed.
    const auto faded = [](const RgbaImage& shot, std::array<int, 2> origin, std::string& seen) {
        const Picture& p = kThree[0];
        const std::uint8_t* rgb =
            shot.at(std::uint32_t(origin[0] + int(p.pos.x + p.size.x / 2)), std::uint32_t(origin[1] + int(p.pos.y + p.size.y / 2)));
        seen = testing::rgb_text({rgb[0], rgb[1], rgb[2]}) + " at the first picture's centre";
        return std::abs(int(rgb[0]) - int(p.color[0])) > 6;
    };
    // Dark text on the new note's body around where it was made: the typed word shows.
    const auto written = [](const RgbaImage& shot, std::array<int, 2> origin, std::string& seen) {
        int body = 0;
        int ink = 0;
        for (int y = 470; y < 550; ++y) {
            for (int x = 560; x < 970; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin[0] + x), std::uint32_t(origin[1] + y));
                if (testing::near_rgb({p[0], p[1], p[2]}, {247, 226, 124}, 3)) ++body;
                if (p[0] < 120 && p[1] < 120 && p[2] < 90 && p[0] > p[2]) ++ink;
            }
        }
        seen = std::to_string(body) + " pixels of note body, " + std::to_string(ink) + " of ink";
        return body > 2000 && ink > 40;
    };
    const auto has_note = [](const std::string& text) {
        return [text](const Board& b) {
            return std::any_of(b.items.begin(), b.items.end(), [&](const Item& item) {
                const auto* note = std::get_if<kind::Note>(&item.kind);
                return note && note->text == text;
            });
        };
    };
    const std::vector<Case> cases = {
        {"an opacity step", {{"key", "bracketleft"}}, [](const Board& b) { return b.window.opacity == 0.9f; }, faded},
        {"a typed note", {{"key", "n"}, {"type", "pine"}, {"key", "Escape"}}, has_note("pine"), written},
    };
    // On a machine so busy that the autosave came before the signal could follow the
    // edit, the case says nothing about the close; it is run again, a few times at most.
    for (std::size_t attempt = 0, i = 0; i < cases.size();) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name + ", attempt " + std::to_string(attempt + 1));
        const Board board = make_board(kThree);
        const std::string marked = write_marked_board(board);
        auto app = start(board_);
        const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline(), app->pid());
        ASSERT_TRUE(window) << errors();
        ASSERT_TRUE(pictures_shown(*window, kThree, testing::wait_deadline())) << errors();
        const std::string id = std::to_string(*window);
        const auto origin = x_.window_origin(*window);
        ASSERT_EQ(testing::run_xdotool(x_, {"mousemove", std::to_string(origin[0] + 700), std::to_string(origin[1] + 500)}), 0);
        ASSERT_EQ(testing::run_xdotool(x_, {"windowfocus", "--sync", id}), 0);
        for (std::vector<std::string> args : c.keys) {
            args.insert(args.begin() + 1, {"--window", id});
            ASSERT_EQ(testing::run_xdotool(x_, args), 0) << args[0];
            if (args[0] == "key" && args.back() == "n") {  // the note's editor takes the focus
                const testing::Waited opened = window_pixel_is(*window, 720, 520, {247, 226, 124}, 3);
                ASSERT_TRUE(opened) << opened.message();
            }
        }
        const testing::Waited shown = testing::wait_for(c.name + " shown in the window", [&](std::string& seen) {
            return c.shown(x_.screenshot(), origin, seen);
        });
        ASSERT_TRUE(shown) << shown.message();
        const bool autosaved = board_text() != marked;
        app->send_signal(SIGTERM);
        EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0) << errors();
        if (autosaved && ++attempt < 3) continue;
        EXPECT_FALSE(autosaved) << "the autosave came before the signal in three attempts";
        const LoadedBoard saved = load_board(board_);
        ASSERT_EQ(saved.outcome, LoadOutcome::Loaded) << saved.error;
        EXPECT_TRUE(c.edited(saved.board));
        EXPECT_EQ(saved.board.items.size(), board.items.size() + (c.name == "a typed note" ? 1u : 0u));
        EXPECT_EQ(errors(), "");
        ++i;
        attempt = 0;
    }
}

// The second window of a board takes it over once the first has closed, and a
// window that closes on changes it could not save says so and ends with 1.
TEST_F(RealWindow, ASecondWindowSavesOnceTheFirstHasClosedAndNeverDropsChangesSilently) {
    const Board board = make_board(kThree);
    // As the program writes it: the first window's save on closing leaves the same bytes.
    ASSERT_TRUE(save_board_json(board_, board));
    auto first = start(board_, "", "first.txt");
    const std::optional<Window> first_window = x_.wait_for_window("plumedeck", 30s, first->pid());
    ASSERT_TRUE(first_window) << errors("first.txt");
    ASSERT_TRUE(pictures_shown(*first_window, kThree, 30s));  // shown before the second goes on top
    auto second = start(board_, "", "second.txt");
    const std::optional<Window> second_window = x_.wait_for_window("plumedeck", 30s, second->pid());
    ASSERT_TRUE(second_window) << errors("second.txt");
    ASSERT_EQ(testing::run_xdotool(x_, {"windowraise", std::to_string(*second_window)}), 0);
    ASSERT_TRUE(pictures_shown(*second_window, kThree, 30s));
    const testing::Waited warned = warning_is(*second_window, true);
    EXPECT_TRUE(warned) << warned.message();
    const auto step_opacity = [&](Window window) {
        const std::string id = std::to_string(window);
        ASSERT_EQ(testing::run_xdotool(x_, {"windowfocus", "--sync", id}), 0);
        ASSERT_EQ(testing::run_xdotool(x_, {"key", "--window", id, "bracketleft"}), 0);
        // The board shows at 90 %: its pictures are no longer their full colour.
        const testing::Waited shown = picture_faded(window, kThree[0]);
        ASSERT_TRUE(shown) << shown.message();
    };
    step_opacity(*second_window);

    x_.request_close(*first_window);  // unchanged: it leaves board.json as it was
    EXPECT_EQ(first->wait_for_exit(30s), 0) << errors("first.txt");
    // The second window's next autosave takes the lock and writes its change.
    const testing::SavedBoard saved = testing::wait_for_saved_board(
        board_, "the board saved at opacity 0.9", [](const Board& b) { return b.window.opacity == 0.9f; });
    ASSERT_TRUE(saved) << saved.message() << "\n" << errors("second.txt");
    const testing::Waited unwarned = warning_is(*second_window, false);
    ASSERT_TRUE(unwarned) << unwarned.message();
    x_.request_close(*second_window);
    EXPECT_EQ(second->wait_for_exit(30s), 0) << errors("second.txt");
    EXPECT_EQ(errors("second.txt"), "");

    // Again, but the second window closes first, with its change.
    write_marked_board(board);
    auto holder = start(board_, "", "holder.txt");
    const std::optional<Window> holder_window = x_.wait_for_window("plumedeck", 30s, holder->pid());
    ASSERT_TRUE(holder_window) << errors("holder.txt");
    ASSERT_TRUE(pictures_shown(*holder_window, kThree, 30s));
    auto guest = start(board_, "", "guest.txt");
    const std::optional<Window> guest_window = x_.wait_for_window("plumedeck", 30s, guest->pid());
    ASSERT_TRUE(guest_window) << errors("guest.txt");
    ASSERT_EQ(testing::run_xdotool(x_, {"windowraise", std::to_string(*guest_window)}), 0);
    ASSERT_TRUE(pictures_shown(*guest_window, kThree, 30s));
    step_opacity(*guest_window);
    x_.request_close(*guest_window);
    EXPECT_EQ(guest->wait_for_exit(30s), 1);
    EXPECT_EQ(errors("guest.txt"),
              "plumedeck: changes to " + board_.string() + " were not saved: the board is open in another window\n");
    x_.request_close(*holder_window);
    EXPECT_EQ(holder->wait_for_exit(30s), 0) << errors("holder.txt");
}

// Started through the dynamic loader, the program runs as it was launched (it is not
// started again with the loader taking the board for a program), and the frame times
// of each run are added to the file it is given.
TEST_F(RealWindow, StartedThroughTheLoaderItRunsAndAddsItsFrameTimes) {
    const std::filesystem::path loader = "/lib64/ld-linux-x86-64.so.2";
    if (!std::filesystem::exists(loader)) GTEST_SKIP() << "no dynamic loader at " << loader;
    ASSERT_TRUE(save_board_json(board_, make_board(kThree)));
    const std::filesystem::path times = dir_ / "frames.txt";
    const std::string earlier = "1.000000 0.010000\n";
    testing::write_file(times, {earlier.begin(), earlier.end()});
    std::map<std::string, std::string> env = environment(x_.display_name());
    env["PLUMEDECK_FRAME_TIMES"] = times.string();
    // A variable of the user's under the restart's name changes nothing.
    env["PLUMEDECK_TUNABLES_SET"] = "=glibc.malloc.arena_max=2";
    ChildProcess app({loader.string(), PLUMEDECK_EXE, board_.string()}, env, dir_ / "stderr.txt");
    const std::optional<Window> window = x_.wait_for_window("plumedeck", 30s, app.pid());
    ASSERT_TRUE(window) << errors();
    ASSERT_TRUE(pictures_shown(*window, kThree, 30s)) << errors();
    x_.request_close(*window);
    EXPECT_EQ(app.wait_for_exit(30s), 0) << errors();
    EXPECT_EQ(errors(), "");
    const std::string written = testing::read_file(times);
    EXPECT_EQ(written.rfind(earlier, 0), 0u);  // kept, and the new frames after it
    EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 2);
}

TEST_F(RealWindow, ASecondWindowOnTheSameBoardNeitherSavesNorPrunes) {
    const Board board = make_board(kThree);
    const std::string marked = write_marked_board(board);
    auto first = start(board_, "", "first.txt");
    const std::optional<Window> first_window = x_.wait_for_window("plumedeck", testing::wait_deadline(), first->pid());
    ASSERT_TRUE(first_window) << errors("first.txt");
    auto second = start(board_, "", "second.txt");
    const std::optional<Window> second_window = x_.wait_for_window("plumedeck", testing::wait_deadline(), second->pid());
    ASSERT_TRUE(second_window) << errors("second.txt");
    EXPECT_TRUE(pictures_shown(*second_window, kThree, testing::wait_deadline()));  // it shows the board all the same

    x_.request_close(*second_window);
    EXPECT_EQ(second->wait_for_exit(testing::wait_deadline()), 0) << errors("second.txt");
    EXPECT_EQ(board_text(), marked);
    EXPECT_TRUE(unused_image_there());
    EXPECT_EQ(errors("second.txt"), "");

    x_.request_close(*first_window);
    EXPECT_EQ(first->wait_for_exit(testing::wait_deadline()), 0) << errors("first.txt");
    EXPECT_EQ(board_text(), marked);  // nothing unsaved: not written
    EXPECT_FALSE(unused_image_there());
    EXPECT_EQ(errors("first.txt"), "");
}

// One step of a user's editing, as xdotool sends it to the window: the keys of
// the canvas commands that change the board, with the pointer somewhere on it.
struct EditStep {
    std::vector<std::vector<std::string>> commands;  // xdotool commands, in order
};

// A random editing step: a typed note, an opacity step, undo or redo, a grid
// arrangement of everything, a zoom to fit, or deleting everything and undoing it.
EditStep random_edit_step(std::mt19937& random, const std::string& window, int serial) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto key = [&](std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"key", "--window", window, "--delay", "15"});
        return keys;
    };
    switch (pick(8)) {
        case 0:
        case 1:
            return {{{"mousemove", "--window", window, std::to_string(100 + pick(1000)), std::to_string(100 + pick(700))},
                     key({"n"}),
                     {"type", "--window", window, "--delay", "15", "n" + std::to_string(serial)},
                     key({"Escape"})}};
        case 2: return {{key({"bracketleft"})}};
        case 3: return {{key({"bracketright"})}};
        case 4: return {{key({"ctrl+z"})}};
        case 5: return {{key({"ctrl+y"})}};
        case 6: return {{key({pick(2) ? "Home" : "1"}), key({"ctrl+a", "g", "Escape"})}};
        default: return {{key({"ctrl+a", "Delete", "ctrl+z", "Escape"})}};
    }
}

// True when `text` is exactly what the program's writer gives for the board it holds:
// a whole board.json the program wrote, not a torn one nor one written by the test.
bool written_by_the_program(const std::string& text) {
    Result<Board> parsed = deserialize_board(text);
    if (!parsed) return false;
    Result<std::string> again = serialize_board(*parsed);
    return again && *again == text;
}

// A save's temporary file: board.json.<process id>.<serial>.tmp.
bool is_save_temporary(std::string_view name) {
    return name.starts_with("board.json.") && name.ends_with(".tmp") && name != "board.json.tmp";
}

// Whether a save cut off left its temporary file in `board`.
bool save_temporary_left(const std::filesystem::path& board) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(board)) {
        if (is_save_temporary(entry.path().filename().string())) return true;
    }
    return false;
}

// Kills the process `pid` `delay` after it next creates a save's temporary file in
// `board`, that is, inside its next save; watches from construction to destruction.
class KillInsideTheNextSave {
public:
    KillInsideTheNextSave(const std::filesystem::path& board, pid_t pid, std::chrono::microseconds delay)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, board.c_str(), IN_CREATE);
        watcher_ = std::thread([this, pid, delay] {
            while (!stop_) {
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) continue;
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                for (char* p = buffer; n > 0 && p < buffer + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(p);
                    if (event->len && is_save_temporary(event->name)) {
                        std::this_thread::sleep_for(delay);
                        ::kill(pid, SIGKILL);  // not yet reaped: the test waits for it only later
                        return;
                    }
                    p += sizeof(inotify_event) + event->len;
                }
            }
        });
    }
    ~KillInsideTheNextSave() {
        stop_ = true;
        watcher_.join();
        ::close(fd_);
    }
    KillInsideTheNextSave(const KillInsideTheNextSave&) = delete;
    KillInsideTheNextSave& operator=(const KillInsideTheNextSave&) = delete;

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// Killed at random moments while a user edits the board (so the autosave writes
// board.json again and again), and now and then while its closing save and prune
// run, the program never leaves a board.json that is torn or not its own, one that
// names a deleted file, nor a broken recent-boards list; and the next start on the
// same board carries on from what was left.
TEST_F(RealWindow, KilledAtAnyMomentWhileEditingTheBoardStaysWhole) {
    Board board = make_board(kThree);
    for (int i = 0; i < 200; ++i) board.items.push_back(testing::note_item(board.next_id++, "note " + std::to_string(i)));
    std::string before = write_marked_board(board);
    const std::filesystem::path recent = dir_ / "config/plumedeck/recent.json";
    // A fixed seed, so a failing run can be repeated; PLUME_KILL_SEED tries others.
    const char* seed_text = std::getenv("PLUME_KILL_SEED");
    const unsigned seed = seed_text ? unsigned(std::strtoul(seed_text, nullptr, 10)) : 12u;
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set PLUME_KILL_SEED to repeat another)");
    const auto between = [&](int low, int high) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(random));
    };
    int torn_saves = 0;  // kills that left a save's temporary file: a save was cut off
    int serial = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto app = start(board_);
        const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline(), app->pid());
        ASSERT_TRUE(window) << errors();
        const std::string id = std::to_string(*window);
        const auto origin = x_.window_origin(*window);
        (void)testing::run_xdotool(x_, {"mousemove", std::to_string(origin[0] + 700), std::to_string(origin[1] + 500)});
        (void)testing::run_xdotool(x_, {"windowfocus", "--sync", id});
        // The edits start at once; the kill comes at a random moment after the first
        // autosave, while the edits and their saves go on. In odd rounds it comes a
        // random few milliseconds after the next save has created its temporary file, so it
        // lands inside that save. Every fourth round the window is also asked to close,
        // so the kill may land in the closing save and prune.
        const bool in_a_save = round % 2 == 1;
        const bool closing = round % 4 == 3;
        const auto first_save_deadline = std::chrono::steady_clock::now() + testing::wait_deadline();
        std::optional<std::chrono::steady_clock::time_point> kill_at;
        std::chrono::steady_clock::time_point term_at;
        bool terminated = false;
        std::optional<KillInsideTheNextSave> save_killer;
        while ((!kill_at || std::chrono::steady_clock::now() < *kill_at) && app->running()) {
            if (!kill_at && board_text() != before) {
                const auto now = std::chrono::steady_clock::now();
                kill_at = now + (in_a_save ? 5000ms : between(0, 1000));  // in a save: unless no save comes
                term_at = now + between(0, 800);
                if (in_a_save) save_killer.emplace(board_, app->pid(), std::chrono::microseconds(between(0, 20)));
            }
            if (!kill_at) {
                ASSERT_LT(std::chrono::steady_clock::now(), first_save_deadline) << "no autosave while editing";
            }
            if (closing && kill_at && !terminated && std::chrono::steady_clock::now() >= term_at) {
                app->send_signal(SIGTERM);
                terminated = true;
            }
            for (const auto& command : random_edit_step(random, id, serial++).commands) {
                (void)testing::run_xdotool(x_, command);  // fails once the window has gone
            }
        }
        save_killer.reset();
        ASSERT_TRUE(kill_at) << "the program ended by itself: " << errors();
        if (closing && !terminated) app->send_signal(SIGTERM);
        if (!in_a_save) std::this_thread::sleep_until(*kill_at);
        app->send_signal(SIGKILL);
        const std::optional<int> code = app->wait_for_exit(testing::wait_deadline());
        ASSERT_TRUE(code);
        if (*code != 128 + SIGKILL) {
            EXPECT_EQ(*code, 0) << errors();  // closed before the kill
        }
        if (save_temporary_left(board_)) ++torn_saves;

        const std::string text = board_text();
        EXPECT_TRUE(written_by_the_program(text)) << text.substr(0, 300);
        const LoadedBoard loaded = load_board(board_);
        ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << loaded.error;
        for (const Item& item : loaded.board.items) {
            if (!item.file.empty()) {
                ASSERT_TRUE(std::filesystem::exists(board_ / "images" / item.file)) << item.file;
            }
        }
        if (std::filesystem::exists(recent)) {
            EXPECT_TRUE(deserialize_recent(testing::read_file(recent))) << testing::read_file(recent);
        }
        before = text;  // the next round opens what this one left
    }
    // How often a kill cut a save short depends on the machine's speed; it is told, not
    // checked.
    std::printf("%d of 20 kills cut a save short\n", torn_saves);
}

TEST_F(RealWindow, AWindowThatCannotOpenEndsWithTheToolkitsError) {
    auto app = start(board_, ":12345");  // no such display
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 1);
    const std::string err = errors();
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace plume
