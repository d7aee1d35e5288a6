// The painter in the real window under Xvfb: every kind of item on one board, checked
// pixel by pixel at positions computed from the item records (not against a golden
// picture). Set PLUME_SCREENSHOT_DIR to keep the screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/look.h"
#include "headless.h"
#include "image/codec.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;
using Rgb3 = std::array<std::uint8_t, 3>;

// The stored picture: one colour per quadrant, so each corner is known away from edges.
constexpr Rgb3 kTopLeft{230, 30, 30}, kTopRight{30, 200, 40}, kBottomRight{30, 40, 220}, kBottomLeft{230, 220, 30};
constexpr std::uint32_t kW = 120, kH = 80;

RgbaImage quadrant_image() {
    RgbaImage image(kW, kH);
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            const bool right = x >= kW / 2, bottom = y >= kH / 2;
            const Rgb3& c = bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            std::uint8_t* p = &image.pixels[(std::size_t(y) * kW + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    }
    return image;
}

// Where a stored-image corner (x, y in {0, 1}) is shown after `rotation` clockwise
// quarter turns and the optional mirroring, in fractions of the item.
std::array<int, 2> displayed_corner(int x, int y, int rotation, bool flip) {
    std::array<int, 2> uv;
    switch (rotation & 3) {
        case 0: uv = {x, y}; break;
        case 1: uv = {1 - y, x}; break;
        case 2: uv = {1 - x, 1 - y}; break;
        default: uv = {y, 1 - x}; break;
    }
    if (flip) uv[0] = 1 - uv[0];
    return uv;
}

bool near(const Rgb3& got, const Rgb3& want, int tolerance) { return testing::near_rgb(got, want, tolerance); }

std::string text(const Rgb3& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        board_ = dir_ / "board";
        ASSERT_TRUE(ensure_images_folder(board_));
    }
    std::string store(const RgbaImage& image) {
        Result<std::vector<std::uint8_t>> png = encode_png(image);
        EXPECT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        EXPECT_TRUE(name);
        return name ? *name : std::string();
    }
    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{PLUMEDECK_EXE, board_.string()},
                                              testing::program_environment(x_.display_name(), dir_.path()),
                                              dir_ / "stderr.txt");
    }
    Rgb3 at(float x, float y) { return x_.pixel(origin_[0] + int(x), origin_[1] + int(y)); }
    // Waits until the pixel shows the colour (views load in the background).
    testing::Waited shows(float x, float y, const Rgb3& want, std::chrono::milliseconds timeout) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return at(x, y); }, want, 6, timeout);
    }

    TempDir dir_;
    XServer x_;
    std::filesystem::path board_;
    std::array<int, 2> origin_{};
};

TEST_F(Screenshot, EveryKindOfItemIsPaintedWhereItsRecordPutsIt) {
    Board board;
    auto add = [&](Item item) {
        item.id = board.next_id++;
        board.items.push_back(std::move(item));
        return board.items.back();
    };
    // Eight turned images: rotations 0 to 3, plain on the first row and mirrored below.
    const std::string quadrants = store(quadrant_image());
    std::vector<Item> turned;
    for (int flip = 0; flip < 2; ++flip) {
        for (int r = 0; r < 4; ++r) {
            const Vec2 size = r % 2 ? Vec2{float(kH), float(kW)} : Vec2{float(kW), float(kH)};
            Item item = testing::image_item(0, quadrants, {30.0f + 140.0f * float(r), 30.0f + 160.0f * float(flip)},
                                            size);
            item.rotation = std::uint8_t(r);
            item.flip_x = flip == 1;
            turned.push_back(add(item));
        }
    }
    const std::vector<Rgb> swatches = {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {240, 240, 240}, {20, 20, 20}};
    Item palette = testing::image_item(0, "", {30, 350}, {300, 60});
    palette.kind = kind::Palette{swatches};
    palette = add(palette);
    Item note = testing::note_item(0, "hello");
    note.pos = {360, 350};
    note.size = {200, 47.4f};
    note = add(note);
    Item frame = testing::image_item(0, "", {600, 340}, {300, 200});
    frame.kind = kind::Frame{"Frame"};
    frame = add(frame);
    const Rgb3 blue{40, 60, 220}, light{200, 200, 200};
    Item guided = testing::image_item(0, store(testing::solid_image(300, 200, {40, 60, 220, 255})), {30, 440},
                                      {300, 200});
    guided.guide = Guide::Thirds;
    guided = add(guided);
    const std::string light_file = store(testing::solid_image(150, 100, {200, 200, 200, 255}));
    Item locked = testing::image_item(0, light_file, {360, 440}, {150, 100});
    locked.locked = true;
    locked = add(locked);
    Item pinned = testing::image_item(0, light_file, {5000, 5000}, {150, 100});
    pinned.pinned = PinnedRect{950, 440, 150, 100};
    pinned = add(pinned);
    ASSERT_TRUE(save_board_json(board_, board));

    auto app = start();
    const std::optional<Window> window = x_.wait_for_window("plumedeck", testing::wait_deadline());
    ASSERT_TRUE(window) << testing::read_file(dir_ / "stderr.txt");
    origin_ = x_.window_origin(*window);
    ASSERT_TRUE(shows(180, 540, blue, 10s)) << "the guided image never showed";
    ASSERT_TRUE(shows(1025, 500, light, 10s)) << "the pinned image never showed at its pinned place";
    // The turned views load alongside; wait for the stored top-left of the last one.
    const auto last = displayed_corner(0, 0, turned.back().rotation, turned.back().flip_x);
    ASSERT_TRUE(shows(turned.back().pos.x + (last[0] ? turned.back().size.x - 15 : 15),
                      turned.back().pos.y + (last[1] ? turned.back().size.y - 15 : 15), kTopLeft, 10s));
    // Each stored corner lands at the displayed corner the turn and the mirror give.
    const std::array<std::pair<std::array<int, 2>, Rgb3>, 4> corners = {
        {{{0, 0}, kTopLeft}, {{1, 0}, kTopRight}, {{1, 1}, kBottomRight}, {{0, 1}, kBottomLeft}}};
    // The views load one by one: the screen is read once every turned view shows a
    // corner colour at each of its corners (a view drawn wrongly still fails below).
    const std::vector<Rgb3> corner_colors = {kTopLeft, kTopRight, kBottomRight, kBottomLeft};
    const testing::Waited loaded = testing::wait_for("every turned view drawn", [&](std::string& seen) {
        for (const Item& item : turned) {
            for (const auto& [xy, color] : corners) {
                const float x = item.pos.x + (xy[0] ? item.size.x - 15 : 15);
                const float y = item.pos.y + (xy[1] ? item.size.y - 15 : 15);
                const Rgb3 got = at(x, y);
                if (std::none_of(corner_colors.begin(), corner_colors.end(), [&](const Rgb3& c) { return near(got, c, 6); })) {
                    seen = text(got) + " at a corner of the view at " + std::to_string(int(item.pos.x)) + "," +
                           std::to_string(int(item.pos.y));
                    return false;
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(loaded) << loaded.message();
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
        (void)write_png(std::filesystem::path(dir) / "painter.png", x_.screenshot());
    }
    for (const Item& item : turned) {
        for (const auto& [xy, color] : corners) {
            const auto uv = displayed_corner(xy[0], xy[1], item.rotation, item.flip_x);
            const float x = item.pos.x + (uv[0] ? item.size.x - 15 : 15);
            const float y = item.pos.y + (uv[1] ? item.size.y - 15 : 15);
            EXPECT_TRUE(near(at(x, y), color, 6)) << "rotation " << int(item.rotation) << " mirrored " << item.flip_x
                                                  << " corner " << xy[0] << "," << xy[1] << ": " << text(at(x, y));
        }
    }
    // Palette strips 60 wide, each its colour above its label.
    for (std::size_t j = 0; j < swatches.size(); ++j) {
        const Rgb3 want{swatches[j].r, swatches[j].g, swatches[j].b};
        const Rgb3 got = at(palette.pos.x + 60.0f * float(j) + 30, palette.pos.y + 8);
        EXPECT_TRUE(near(got, want, 3)) << "strip " << j << ": " << text(got);
    }
    // The note body, away from its text and rounded corners.
    const Rgb& body = note_colors[0].body;
    const Rgb3 note_got = at(note.pos.x + note.size.x - 10, note.pos.y + note.size.y - 10);
    EXPECT_TRUE(near(note_got, {body.r, body.g, body.b}, 3)) << text(note_got);
    // The frame: its outline within the left edge (the canvas just outside), its faint body.
    const Rgb3 edge0 = at(frame.pos.x, frame.pos.y + 120), edge1 = at(frame.pos.x + 1, frame.pos.y + 120);
    EXPECT_TRUE(near(edge0, {95, 95, 95}, 12) || near(edge1, {95, 95, 95}, 12)) << text(edge0) << text(edge1);
    EXPECT_TRUE(near(at(frame.pos.x - 2, frame.pos.y + 120), {30, 31, 34}, 3));
    const Rgb3 inside = at(frame.pos.x + 150, frame.pos.y + 150);
    EXPECT_TRUE(near(inside, {39, 40, 43}, 3)) << text(inside);  // white at 10 over the background
    EXPECT_TRUE(near(at(frame.pos.x + 150, frame.pos.y + 250), {30, 31, 34}, 3));  // the canvas below it
    // Thirds: bright lines at a third of the width, the image unchanged between them.
    int brightest = 0;
    for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, int(at(guided.pos.x + 100 + float(dx), 520)[0]));
    EXPECT_GT(brightest, 120);
    EXPECT_TRUE(near(at(guided.pos.x + 50, 500), blue, 3));
    EXPECT_TRUE(near(at(guided.pos.x + 150, 500), blue, 3));
    // Badges: a dark disc in the top-right corner of the locked and the pinned item.
    const Rgb3 disc{67, 67, 67};  // black at alpha 170 over (200, 200, 200)
    const ScreenPoint lock_badge{locked.pos.x + 150 - 13, locked.pos.y + 13};
    EXPECT_TRUE(near(at(lock_badge.x, lock_badge.y + 8), disc, 4)) << text(at(lock_badge.x, lock_badge.y + 8));
    EXPECT_TRUE(near(at(lock_badge.x - 24, lock_badge.y + 8), light, 3));  // one badge only
    const ScreenPoint pin_badge{950 + 150 - 13, 440 + 13};
    EXPECT_TRUE(near(at(pin_badge.x, pin_badge.y + 8), disc, 4)) << text(at(pin_badge.x, pin_badge.y + 8));

    x_.request_close(*window);
    EXPECT_EQ(app->wait_for_exit(testing::wait_deadline()), 0);
}

}  // namespace
}  // namespace plume
