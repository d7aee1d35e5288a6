// What the real window shows of a board: a crop's edge in the crop's own colour at
// any zoom, phone photos upright by their EXIF orientation, a board that failed to
// load saying so in the status bar, and a window that shows only once painted.
// Set PLUME_SCREENSHOT_DIR to keep the screens ("look-<what>.png").
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "image/codec.h"
#include "support/image_encoders.h"
#include "window_fixture.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using Rgb3 = std::array<std::uint8_t, 3>;

constexpr Rgb3 kBackground{30, 31, 34};

using Color = Rgb3;
constexpr Color kRed{230, 30, 30};
constexpr Color kGreen{30, 200, 40};
constexpr Color kBlue{30, 40, 220};
constexpr Color kWhite{245, 245, 245};

// The picture as it should be seen: a colour in each quarter.
Color scene(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return y >= h / 2 ? (x >= w / 2 ? kWhite : kBlue) : (x >= w / 2 ? kGreen : kRed);
}

// Where the stored pixel (x, y) of a w x h file shows in the upright picture of
// size W x H, by the tag's definition: which side the stored first row and first
// column show (1: top, left; 2: top, right; 3: bottom, right; 4: bottom, left;
// 5: left, top; 6: right, top; 7: right, bottom; 8: left, bottom).
std::array<std::uint32_t, 2> shown_at(std::uint16_t o, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                      std::uint32_t h) {
    const std::uint32_t W = o >= 5 ? h : w;
    const std::uint32_t H = o >= 5 ? w : h;
    switch (o) {
        case 2: return {W - 1 - x, y};
        case 3: return {W - 1 - x, H - 1 - y};
        case 4: return {x, H - 1 - y};
        case 5: return {y, x};
        case 6: return {W - 1 - y, x};
        case 7: return {W - 1 - y, H - 1 - x};
        case 8: return {y, H - 1 - x};
        default: return {x, y};
    }
}

// A JPEG as a camera held in any of the eight ways writes the upright picture of
// `upright_w` x `upright_h`, with the EXIF orientation that turns it back.
std::vector<std::uint8_t> camera_jpeg(std::uint32_t upright_w, std::uint32_t upright_h, std::uint16_t o) {
    const std::uint32_t w = o >= 5 ? upright_h : upright_w;
    const std::uint32_t h = o >= 5 ? upright_w : upright_h;
    const RgbaImage stored = testing::make_image(w, h, [&](std::uint32_t x, std::uint32_t y) {
        const auto [ux, uy] = shown_at(o, x, y, w, h);
        const Color c = scene(ux, uy, upright_w, upright_h);
        return testing::Rgba{c[0], c[1], c[2], 255};
    });
    return testing::jpeg_with_exif(testing::jpeg_bytes(stored, 95), testing::exif_block(o, o % 2 == 0));
}

// The upright picture's corners.
struct Corners {
    Color top_left, top_right, bottom_left, bottom_right;
};
constexpr Corners kSceneCorners{kRed, kGreen, kBlue, kWhite};

class LookWindow : public testing::ProgramWindowTest {
protected:
    // Stores the bytes in the board's image store; the stored file's name.
    std::string store(const std::vector<std::uint8_t>& bytes, const std::string& extension) {
        Result<std::string> name = store_imported_file(board_, bytes, extension);
        EXPECT_TRUE(name) << name.error();
        return name ? *name : std::string();
    }
    void save(const Board& board) { ASSERT_TRUE(save_board_json(board_, board)); }

    Rgb3 pixel(int x, int y) { return x_.pixel(origin_[0] + x, origin_[1] + y); }
    testing::Waited wait_for_pixel(int x, int y, const Rgb3& want, int tolerance = 12) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return pixel(x, y); }, want, tolerance, 10s);
    }
    // The screen inside the window, as RGBA rows.
    RgbaImage window_pixels() {
        const RgbaImage screen = x_.screenshot();
        RgbaImage out(1280, 800);
        for (std::uint32_t y = 0; y < out.height; ++y) {
            for (std::uint32_t x = 0; x < out.width; ++x) {
                const std::uint32_t sx = std::uint32_t(origin_[0]) + x;
                const std::uint32_t sy = std::uint32_t(origin_[1]) + y;
                if (sx >= screen.width || sy >= screen.height) continue;
                std::copy(screen.at(sx, sy), screen.at(sx, sy) + 4, out.at(x, y));
            }
        }
        return out;
    }
    // Checks the four corners of an upright picture shown over `rect` (window points).
    void expect_corners(const ScreenRect& rect, const Corners& want, const std::string& what) {
        struct Probe {
            const char* corner;
            float x, y;
            const Color& color;
        };
        const Probe probes[] = {
            {"top left", rect.min.x + 8, rect.min.y + 8, want.top_left},
            {"top right", rect.max.x - 9, rect.min.y + 8, want.top_right},
            {"bottom left", rect.min.x + 8, rect.max.y - 9, want.bottom_left},
            {"bottom right", rect.max.x - 9, rect.max.y - 9, want.bottom_right},
        };
        for (const Probe& p : probes) {
            const Rgb3 got = pixel(int(p.x), int(p.y));
            EXPECT_TRUE(testing::near_rgb(got, p.color, 40))
                << what << ", " << p.corner << ": " << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]);
        }
    }
    void keep(const std::string& name) {
        if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR")) {
            (void)write_png(std::filesystem::path(dir) / ("look-" + name + ".png"), x_.screenshot());
        }
    }
};

// ---- crop edges -------------------------------------------------------------------

struct CropCase {
    const char* name;
    float zoom;
};

void PrintTo(const CropCase& c, std::ostream* out) { *out << "zoom " << c.name; }

void count_crop(const RgbaImage& shown, int left, int top, int side, int& red, int& tinted, std::string& first_tinted);

class CropEdge : public LookWindow, public ::testing::WithParamInterface<CropCase> {};

// An image whose left half is red and right half blue, cropped to its red half and
// placed off the pixel grid: no pixel in or around it may take any blue.
TEST_P(CropEdge, ShowsNoCutAwayColourAlongTheCrop) {
    const float zoom = GetParam().zoom;
    const RgbaImage picture = testing::make_image(80, 40, [](std::uint32_t x, std::uint32_t) {
        return x < 40 ? testing::Rgba{220, 40, 40, 255} : testing::Rgba{40, 40, 220, 255};
    });
    Board board;
    board.view = View{{0, 0}, zoom};
    // At zoom 8 the crop is 320 points wide; at zoom 1, 40.
    const Vec2 pos = zoom > 1 ? Vec2{20.7f, 20.7f} : Vec2{200.7f, 200.7f};
    Item item = testing::image_item(board.next_id++, store(*encode_png(picture), "png"), pos, {40, 40});
    item.crop = CropRect{0.0f, 0.0f, 0.5f, 1.0f};
    board.items.push_back(item);
    save(board);
    ASSERT_TRUE(launch()) << errors();

    const int left = int(pos.x * zoom);
    const int top = int(pos.y * zoom);
    const int side = int(40 * zoom);
    ASSERT_TRUE(wait_for_pixel(left + side / 2, top + side / 2, {220, 40, 40})) << errors();
    // Counted on the first frame that shows the whole crop in red (its view image may
    // come in after a first, coarser one); a crop that lets the cut-away half show
    // never gets there.
    RgbaImage shown;
    int red = 0;
    int tinted = 0;
    std::string first_tinted;
    const testing::Waited whole = testing::wait_for("the crop drawn whole", [&](std::string& seen) {
        shown = window_pixels();
        count_crop(shown, left, top, side, red, tinted, first_tinted);
        seen = std::to_string(red) + " red pixels, " + std::to_string(tinted) + " tinted";
        return red >= (side - 2) * (side - 2) && tinted == 0;
    });
    EXPECT_TRUE(whole) << whole.message();
    keep(std::string("crop-zoom-") + GetParam().name);
    EXPECT_GE(red, (side - 2) * (side - 2));
    EXPECT_EQ(tinted, 0) << "first blue-tinted pixel, from the crop's top-left: " << first_tinted;
}

// The red pixels of the crop's square of `side` at (left, top) and those tinted by
// the cut-away half, with where the first of those is.
void count_crop(const RgbaImage& shown, int left, int top, int side, int& red, int& tinted, std::string& first_tinted) {
    red = 0;
    tinted = 0;
    first_tinted.clear();
    for (int y = top - 3; y <= top + side + 3; ++y) {
        for (int x = left - 3; x <= left + side + 3; ++x) {
            const std::uint8_t* p = shown.at(std::uint32_t(x), std::uint32_t(y));
            if (p[0] > 200 && p[2] < 60) ++red;
            // Red and the background both have little blue; any mix with the cut-away
            // half has more.
            if (p[2] > 60) {
                if (tinted++ == 0) {
                    first_tinted = "(" + std::to_string(x - left) + ", " + std::to_string(y - top) + ") is " +
                                   std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, CropEdge, ::testing::Values(CropCase{"1", 1.0f}, CropCase{"8", 8.0f}),
                         [](const ::testing::TestParamInfo<CropCase>& info) {
                             return std::string("Zoom") + info.param.name;
                         });

// ---- EXIF orientation ---------------------------------------------------------------

// One picture taken in the eight ways a camera can be held: all eight files differ,
// and all eight show the same upright picture.
TEST_F(LookWindow, EightPhotosShowUprightWhateverTheirExifOrientation) {
    Board board;
    for (std::uint16_t o = 1; o <= 8; ++o) {
        const Vec2 pos{30.0f + float((o - 1) % 4) * 300.0f, 100.0f + float((o - 1) / 4) * 250.0f};
        board.items.push_back(
            testing::image_item(board.next_id++, store(camera_jpeg(200, 120, o), "jpg"), pos, {200, 120}));
    }
    save(board);
    ASSERT_TRUE(launch()) << errors();
    for (std::size_t i = 0; i < board.items.size(); ++i) {
        const Item& item = board.items[i];
        ASSERT_TRUE(wait_for_pixel(int(item.pos.x) + 8, int(item.pos.y) + 8, kRed, 40))
            << "orientation " << i + 1 << " never showed upright; " << errors();
    }
    keep("orientations");
    for (std::size_t i = 0; i < board.items.size(); ++i) {
        const Item& item = board.items[i];
        const ScreenRect rect{{item.pos.x, item.pos.y}, {item.pos.x + item.size.x, item.pos.y + item.size.y}};
        expect_corners(rect, kSceneCorners, "orientation " + std::to_string(i + 1));
    }
}

// A phone photo dropped on the window comes in at its upright size and shows so.
TEST_F(LookWindow, ADroppedPhotoTurnedBySixComesInUpright) {
    Board board;
    save(board);
    const std::filesystem::path photo = dir_ / "IMG_0001.jpg";
    testing::write_file(photo, camera_jpeg(80, 160, 6));  // stored 160 x 80
    ASSERT_TRUE(launch()) << errors();
    ASSERT_TRUE(wait_for_pixel(200, 600, kBackground)) << errors();
    xdotool({"mousemove", std::to_string(origin_[0] + 400), std::to_string(origin_[1] + 300)});
    testing::ChildProcess drag({XDND_DRAG_EXE, std::to_string(window_), std::to_string(origin_[0] + 400),
                       std::to_string(origin_[1] + 300), photo.string()},
                      {{"DISPLAY", x_.display_name()}}, dir_ / "drag.txt");
    ASSERT_EQ(drag.wait_for_exit(testing::wait_deadline()), 0) << testing::read_file(dir_ / "drag.txt");
    // 80 x 160 upright, centred on the drop point.
    const ScreenRect rect{{360, 220}, {440, 380}};
    ASSERT_TRUE(wait_for_pixel(368, 228, kRed, 40)) << "the photo never showed upright; " << errors();
    keep("dropped-photo");
    expect_corners(rect, kSceneCorners, "dropped");

    x_.request_close(window_);
    ASSERT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
    LoadedBoard saved = load_board(board_);
    ASSERT_EQ(saved.board.items.size(), 1u);
    EXPECT_EQ(saved.board.items[0].size, (Vec2{80, 160}));
    EXPECT_EQ(saved.board.items[0].pos, (Vec2{360, 220}));
}

// ---- a board that failed to load ------------------------------------------------------

// Long after the start's status message has gone, the status bar still says why the
// board is not saved, in amber after its grey text.
TEST_F(LookWindow, ABoardThatFailedToLoadSaysSoInTheStatusBar) {
    testing::write_file(board_ / "board.json", {'{', 'x'});
    ASSERT_TRUE(launch()) << errors();
    ASSERT_TRUE(wait_for_pixel(200, 600, kBackground)) << errors();
    // Taken once the status message of the start has gone from above the status bar.
    RgbaImage shown;
    const auto message_ink = [&] {
        int white = 0;
        for (std::uint32_t y = 800 - 60; y < 800 - 30; ++y) {
            for (std::uint32_t x = 300; x < 980; ++x) white += shown.at(x, y)[0] > 230 && shown.at(x, y)[2] > 230;
        }
        return white;
    };
    const testing::Waited gone = testing::wait_for("the start's status message to go", [&](std::string& seen) {
        shown = window_pixels();
        seen = std::to_string(message_ink()) + " white pixels of the message";
        return message_ink() == 0;
    });
    EXPECT_TRUE(gone) << gone.message();
    keep("failed-board");
    int amber = 0;
    int grey = 0;
    int amber_left = 1280;
    int grey_right = 0;
    for (std::uint32_t y = 800 - 24; y < 800; ++y) {
        for (std::uint32_t x = 0; x < 1280; ++x) {
            const std::uint8_t* p = shown.at(x, y);
            if (p[0] > 170 && p[1] > 110 && p[1] < p[0] - 30 && p[2] < 90) {
                ++amber;
                amber_left = std::min(amber_left, int(x));
            }
            if (p[0] > 110 && p[0] < 170 && std::abs(int(p[0]) - int(p[2])) < 8 && std::abs(int(p[1]) - int(p[2])) < 8) {
                ++grey;
                grey_right = std::max(grey_right, int(x));
            }
        }
    }
    EXPECT_GT(amber, 100) << "no warning in the status bar";
    EXPECT_GT(grey, 50) << "no zoom and item count";
    EXPECT_LT(grey_right, amber_left) << "the warning follows the plain text";
    // And nothing in the middle of the canvas: the status message itself has gone.
    EXPECT_EQ(message_ink(), 0);
    EXPECT_NE(errors().find("plumedeck: "), std::string::npos);
}

// ---- start-up ---------------------------------------------------------------------

// The window is mapped only after its first frame was drawn, so it never shows an
// unpainted, see-through rectangle: by the time it is on the screen the frame log
// already holds a frame.
TEST_F(LookWindow, TheWindowShowsOnlyOnceItsFirstFrameIsPainted) {
    Board board;
    save(board);
    const std::filesystem::path frames = dir_ / "frames.txt";
    ASSERT_TRUE(launch({{"PLUMEDECK_FRAME_TIMES", frames.string()}})) << errors();
    const std::string logged = testing::read_file(frames);
    EXPECT_FALSE(logged.empty()) << "the window was mapped before any frame was painted";
    EXPECT_TRUE(wait_for_pixel(200, 600, kBackground)) << errors();
}

}  // namespace
}  // namespace plume
