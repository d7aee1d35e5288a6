// Views sized by the zoom and the texture budget in the real window: a picture on a
// board of 300 photos, after zooming out over all of them and back, shows the same
// pixels as the same picture alone on a board, once the loads have finished.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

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

constexpr std::uint32_t kW = 600, kH = 400;  // every photo's size
constexpr int kColumns = 20, kRows = 15;     // 300 photos
constexpr float kStepX = 650, kStepY = 450;  // their places on the board
// The budget leaves room for every photo at the size it has when all are shown, but
// not for the one in view at its own size as well.
constexpr const char* kBudget = "6000000";

// Detail at every pixel, so that any other level or filter shows.
RgbaImage detailed_photo() {
    RgbaImage image(kW, kH);
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * kW + x) * 4];
            p[0] = std::uint8_t(x * 7 + y * 3);
            p[1] = std::uint8_t((x ^ y) * 5);
            p[2] = std::uint8_t(y * 11 + (x / 9) * 40);
            p[3] = 255;
        }
    }
    return image;
}

class ViewBudgetWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x_.ok()) << "Xvfb did not start"; }

    // A board in `folder` with the detailed photo at `at` and, when `others`, 299 more
    // photos of one colour each around it, seen at `view`.
    void make_board(const std::filesystem::path& folder, bool others, const View& view) {
        ASSERT_TRUE(ensure_images_folder(folder));
        Board board;
        board.view = view;
        const auto store = [&](const RgbaImage& image) {
            Result<std::vector<std::uint8_t>> png = encode_png(image);
            EXPECT_TRUE(png);
            Result<std::string> name = store_imported_file(folder, *png, "png");
            EXPECT_TRUE(name);
            return name ? *name : std::string();
        };
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const bool photo = r == kRows / 2 && c == kColumns / 2;
                if (!photo && !others) continue;
                const Vec2 pos{float(c - kColumns / 2) * kStepX, float(r - kRows / 2) * kStepY};
                const std::string file =
                    photo ? store(detailed_photo())
                          : store(testing::solid_image(kW, kH, {std::uint8_t(60 + 9 * c), std::uint8_t(60 + 12 * r), 200, 255}));
                board.items.push_back(testing::image_item(board.next_id++, file, pos, {float(kW), float(kH)}));
            }
        }
        ASSERT_TRUE(save_board_json(folder, board));
    }

    bool launch(const std::filesystem::path& folder) {
        std::map<std::string, std::string> env = testing::program_environment(x_.display_name(), dir_.path());
        env["PLUMEDECK_TEXTURE_BUDGET"] = kBudget;
        app_ = std::make_unique<ChildProcess>(std::vector<std::string>{PLUMEDECK_EXE, folder.string()}, env,
                                              dir_ / "stderr.txt");
        const std::optional<Window> shown = x_.wait_for_window("plumedeck", 10s);
        if (!shown) return false;
        window_ = *shown;
        origin_ = x_.window_origin(window_);
        return true;
    }
    void close() {
        x_.request_close(window_);
        EXPECT_EQ(app_->wait_for_exit(20s), 0);
    }
    void xdotool(const std::vector<std::string>& args) { EXPECT_EQ(testing::run_xdotool(x_, args), 0) << args[0]; }

    // The pixels of the window's square of `side` around the canvas point `center`.
    std::vector<std::uint8_t> region(ScreenPoint center, int side) {
        const RgbaImage screen = x_.screenshot();
        std::vector<std::uint8_t> out;
        const int x0 = origin_[0] + int(center.x) - side / 2, y0 = origin_[1] + int(center.y) - side / 2;
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = x0; x < x0 + side; ++x) {
                const std::uint8_t* p = &screen.pixels[(std::size_t(y) * screen.width + std::size_t(x)) * 4];
                out.insert(out.end(), p, p + 3);
            }
        }
        return out;
    }
    static int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        if (a.size() != b.size()) return 256;
        int most = 0;
        for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
        return most;
    }
    // The colours of the region: more than 200 where it shows detail (the photo), not
    // a placeholder or the canvas.
    static std::size_t colours_in(const std::vector<std::uint8_t>& pixels) {
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            colours.insert(std::uint32_t(pixels[i]) << 16 | std::uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
        }
        return colours.size();
    }
    // Waits until the square of 200 around `center` shows the photo's detail; `shown`
    // receives its pixels.
    testing::Waited detail_shown(ScreenPoint center, std::vector<std::uint8_t>& shown) {
        return testing::wait_for("the photo's detail around the centre", [&](std::string& seen) {
            shown = region(center, 200);
            const std::size_t colours = colours_in(shown);
            seen = std::to_string(colours) + " colours in the square";
            return colours > 200;
        });
    }
    // Waits until no photo of the window is drawn as a placeholder any more.
    testing::Waited no_placeholder() {
        return testing::wait_for("every photo loaded", [&](std::string& seen) {
            const RgbaImage screen = x_.screenshot();
            std::size_t photo = 0;
            std::size_t placeholder = 0;
            for (std::size_t i = 0; i + 3 < screen.pixels.size(); i += 4) {
                const std::uint8_t* p = &screen.pixels[i];
                if (p[0] == 50 && p[1] == 50 && p[2] == 50) ++placeholder;
                if (p[2] == 200) ++photo;
            }
            seen = std::to_string(placeholder) + " pixels of placeholder grey, " + std::to_string(photo) +
                   " of the photos' blue";
            return placeholder == 0 && photo > 1000;
        });
    }

    TempDir dir_;
    XServer x_;
    std::unique_ptr<ChildProcess> app_;
    Window window_ = 0;
    std::array<int, 2> origin_{};
};

TEST_F(ViewBudgetWindow, APhotoAmongThreeHundredShowsAsItDoesAloneAtEveryZoom) {
    struct Case {
        const char* name;
        float zoom;
        int clicks_out;  // wheel clicks that bring all 300 photos into view
    };
    const Case cases[] = {{"zoom 1", 1.0f, 22}, {"zoom 8", 8.0f, 40}};
    const ScreenPoint center{400, 300};  // of the canvas; the photo's centre is there
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The photo's point (150, 100) at the canvas point (400, 300).
        const View view{{center.x - 150.0f * c.zoom, center.y - 100.0f * c.zoom}, c.zoom};
        const auto alone = dir_ / (std::string("alone-") + std::to_string(int(c.zoom)));
        const auto many = dir_ / (std::string("many-") + std::to_string(int(c.zoom)));
        make_board(alone, false, view);
        make_board(many, true, view);

        ASSERT_TRUE(launch(alone)) << testing::read_file(dir_ / "stderr.txt");
        std::vector<std::uint8_t> want;
        const testing::Waited alone_shown = detail_shown(center, want);
        ASSERT_TRUE(alone_shown) << alone_shown.message();
        close();

        ASSERT_TRUE(launch(many)) << testing::read_file(dir_ / "stderr.txt");
        std::vector<std::uint8_t> among;
        const testing::Waited among_shown = detail_shown(center, among);
        ASSERT_TRUE(among_shown) << among_shown.message();
        const std::string x = std::to_string(origin_[0] + int(center.x)), y = std::to_string(origin_[1] + int(center.y));
        xdotool({"mousemove", x, y});
        for (int i = 0; i < c.clicks_out; ++i) xdotool({"click", "5"});
        const testing::Waited loaded = no_placeholder();
        EXPECT_TRUE(loaded) << "the zoomed-out board never loaded: " << loaded.message();
        for (int i = 0; i < c.clicks_out; ++i) xdotool({"click", "4"});
        const testing::Waited same = testing::wait_for("the photo as it shows alone", [&](std::string& seen) {
            const int difference = largest_difference(region(center, 200), want);
            seen = "largest difference " + std::to_string(difference);
            return difference <= 3;
        });
        EXPECT_TRUE(same) << same.message();
        if (const char* keep = std::getenv("PLUME_SCREENSHOT_DIR")) {
            (void)write_png(std::filesystem::path(keep) / ("view-budget-" + std::to_string(int(c.zoom)) + ".png"),
                            x_.screenshot());
        }
        close();
    }
}

}  // namespace
}  // namespace plume
