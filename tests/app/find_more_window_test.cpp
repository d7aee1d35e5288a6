// The Find more window in the real program under Xvfb, as a user meets it: two other
// boards named by the recent list, one holding a left-right mirror of the selected
// picture; Q and "Similar values" rank the mirror first at 100 %, a click copies it
// beside the source, and the web mode's Unsplash button opens the address with the
// desktop's opener (a stand-in that records its arguments).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/organize/find_more_rules.h"
#include "app/panels/find_more_window.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/recent_json.h"
#include "headless.h"
#include "image/codec.h"
#include "image/ops.h"
#include "library/signature_cache.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using Rgb3 = std::array<std::uint8_t, 3>;

constexpr Rgb3 kRed{200, 30, 30};
constexpr Rgb3 kBlue{30, 60, 200};
constexpr Rgb3 kGreen{30, 180, 40};

// Three quarters `left`, then `right`.
RgbaImage split_image(Rgb3 left, Rgb3 right) {
    return testing::make_image(64, 48, [&](std::uint32_t x, std::uint32_t) {
        const Rgb3& c = x < 48 ? left : right;
        return testing::Rgba{c[0], c[1], c[2], std::uint8_t(255)};
    });
}

// Where a widget of the Find more window lies, relative to the window's top-right
// corner: the same window laid out headless with the program's fonts and style.
class HeadlessLayout {
public:
    explicit HeadlessLayout(const std::filesystem::path& dir) {
        EXPECT_TRUE(testing::private_board_folder(dir, board_dir_));
    }
    // The point of the widget `label` (hovering it), from the window's top-right corner;
    // `left`, when given, receives where its hovered row starts, from the same corner.
    std::optional<ScreenPoint> widget_offset(const FindMore& state, const char* label, float* left = nullptr) {
        BoardApp app = board_app_new(board_dir_, clock_.clock());
        app.find_more = state;
        headless_.frame(app);
        headless_.frame(app);
        ImGuiWindow* window = ImGui::FindWindowByName("Find more");
        if (!window || !window->Active) return std::nullopt;
        const ImGuiID id = ImHashStr(label, 0, window->ID);
        const float right = window->Pos.x + window->Size.x;
        for (float y = window->Pos.y + 2; y < window->Pos.y + window->Size.y; y += 3) {
            for (float x = window->Pos.x + 2; x < right; x += 6) {
                FrameInput input;
                input.pointer = ScreenPoint{x, y};
                headless_.frame(app, input);
                // The middle of the widget's row of hovered points.
                if (ImGui::GetCurrentContext()->HoveredId != id) continue;
                float end = x;
                while (end + 6 < right) {
                    input.pointer = ScreenPoint{end + 6, y + 4};
                    headless_.frame(app, input);
                    if (ImGui::GetCurrentContext()->HoveredId != id) break;
                    end += 6;
                }
                if (left) *left = x - right;
                return ScreenPoint{(x + end) / 2 - right, y + 4 - window->Pos.y};
            }
        }
        return std::nullopt;
    }

private:
    std::filesystem::path board_dir_;
    testing::FakeClock clock_;
    testing::Headless headless_{clock_};
};

class FindMoreWindow : public testing::ProgramWindowTest {
protected:
    FindMoreWindow() : ProgramWindowTest("find-more") {}

    void SetUp() override {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The source: tagged, so the web search starts with a subject.
        Result<std::vector<std::uint8_t>> png = encode_png(split_image(kRed, kBlue));
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        ASSERT_TRUE(name);
        Board board;
        Item source = testing::image_item(board.next_id++, *name, source_pos_, source_size_);
        source.tags = {"oak", "tree"};
        board.items.push_back(source);
        ASSERT_TRUE(save_board_json(board_, board));

        // Two other boards, known only from the recent list.
        mirror_board_ = dir_ / "M";
        other_board_ = dir_ / "G";
        add_board(mirror_board_, flip_horizontal(split_image(kRed, kBlue)));
        add_board(other_board_, testing::solid_image(64, 48, {kGreen[0], kGreen[1], kGreen[2], 255}));
        Result<std::string> recent = serialize_recent(Recent{{other_board_, mirror_board_}});
        ASSERT_TRUE(recent);
        testing::write_file(dir_ / "config" / "plumedeck" / "recent.json",
                            std::vector<std::uint8_t>(recent->begin(), recent->end()));

        // The desktop's opener, first on PATH: it records how many arguments it got and the first.
        std::filesystem::create_directories(dir_ / "bin");
        {
            std::ofstream opener(dir_ / "bin" / "xdg-open");
            opener << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '" << (dir_ / "opened.tmp").string()
                   << "'\nmv '" << (dir_ / "opened.tmp").string() << "' '" << (dir_ / "opened.txt").string()
                   << "'\n";
        }
        std::filesystem::permissions(dir_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);

        ASSERT_TRUE(launch({{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}})) << errors();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x_.display(), window_, &attributes));
        size_ = {attributes.width, attributes.height};
        ASSERT_TRUE(wait_for_pixel(source_pos_.x + 20, source_pos_.y + 20, kRed, 10s)) << errors();
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    void add_board(const std::filesystem::path& folder, const RgbaImage& image) {
        ASSERT_TRUE(ensure_images_folder(folder));
        Result<std::vector<std::uint8_t>> png = encode_png(image);
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(folder, *png, "png");
        ASSERT_TRUE(name);
        Board board;
        board.items.push_back(testing::image_item(board.next_id++, *name, {0, 0}, {64, 48}));
        ASSERT_TRUE(save_board_json(folder, board));
    }

    void move_to(float x, float y) {
        xdotool({"mousemove", std::to_string(origin_[0] + int(std::lround(x))),
                 std::to_string(origin_[1] + int(std::lround(y)))});
    }
    void click_at(float x, float y) {
        move_then_frame(x, y);
        xdotool({"click", "1"});
    }
    void move_then_frame(float x, float y) {
        xdotool_then_frame({"mousemove", std::to_string(origin_[0] + int(std::lround(x))),
                            std::to_string(origin_[1] + int(std::lround(y)))});
    }
    Rgb3 pixel(float x, float y) {
        return x_.pixel(origin_[0] + int(std::lround(x)), origin_[1] + int(std::lround(y)));
    }
    testing::Waited wait_for_pixel(float x, float y, const Rgb3& want, std::chrono::milliseconds timeout) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return pixel(x, y); }, want, 6, timeout);
    }
    // Waits until the desktop's opener has been started; a failure says what it wrote.
    testing::Waited opener_started() { return testing::wait_for_file("the opener started", dir_ / "opened.txt"); }
    // Holds Q over the source and releases it `up` points up and `right` points right,
    // over one of the radial menu's wedges.
    void radial_action(float right, float up) {
        const ScreenPoint c{source_pos_.x + source_size_.x / 2, source_pos_.y + source_size_.y / 2};
        // Each step is taken in by a frame before the next.
        move_then_frame(c.x, c.y);
        xdotool_then_frame({"keydown", "q"});
        move_then_frame(c.x + right, c.y - up);
        xdotool({"keyup", "q"});
    }
    // The top-left corner of the first thumbnail in the window's column: the top-most
    // row holding blue to the right of the canvas's picture, and its leftmost blue pixel.
    std::optional<ScreenPoint> first_blue_cell(const RgbaImage& shot) const {
        const int left = size_[0] - 12 - 372;
        for (int y = 12; y < size_[1]; ++y) {
            for (int x = left; x < size_[0] - 12; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + x), std::uint32_t(origin_[1] + y));
                if (testing::near_rgb({p[0], p[1], p[2]}, kBlue, 12)) return ScreenPoint{float(x), float(y)};
            }
        }
        return std::nullopt;
    }
    // The width of the light text in the row of `height` points below `top`, between
    // `left` and `left + width`.
    int ink_width(const RgbaImage& shot, int left, int top, int width, int height) const {
        int first = -1;
        int last = -1;
        for (int x = left; x < left + width; ++x) {
            for (int y = top; y < top + height; ++y) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + x), std::uint32_t(origin_[1] + y));
                if (std::min({p[0], p[1], p[2]}) > 150) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        return first < 0 ? 0 : last - first + 1;
    }

    // The width of the light text that starts right of x in the row around y and ends
    // at the first gap wider than a word space (before a combo's arrow).
    int menu_text_width(const RgbaImage& shot, int x, int y) const {
        const auto light_column = [&](int cx) {
            for (int cy = y - 8; cy <= y + 8; ++cy) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + cx), std::uint32_t(origin_[1] + cy));
                if (std::min({p[0], p[1], p[2]}) > 100) return true;  // the glyphs' edges too
            }
            return false;
        };
        int first = -1;
        for (int cx = std::max(0, x); cx < x + 60 && first < 0; ++cx) {
            if (light_column(cx)) first = cx;
        }
        if (first < 0) return 0;
        int last = first;
        for (int cx = first; cx < size_[0] - 2 && cx - last <= 12; ++cx) {
            if (light_column(cx)) last = cx;
        }
        return last - first + 1;
    }

    Vec2 source_pos_{40, 220};
    Vec2 source_size_{200, 150};
    std::filesystem::path mirror_board_;
    std::filesystem::path other_board_;
    std::array<int, 2> size_{};
};

TEST_F(FindMoreWindow, SimilarValuesRanksTheMirrorFirstAndAClickCopiesIt) {
    radial_action(0, 100);  // straight up: "Similar values"

    // The mirror's thumbnail (a blue quarter on the left, then red) is the first cell,
    // the green picture of the other board beside it.
    // Taken once two looks in a row find the first cell at the same place, its caption drawn.
    std::optional<ScreenPoint> cell;
    RgbaImage shot;
    const testing::Waited shown = testing::wait_for("the first thumbnail, settled", [&](std::string& seen) {
        const std::optional<ScreenPoint> before = cell;
        shot = x_.screenshot();
        cell = first_blue_cell(shot);
        seen = cell ? "a cell at " + std::to_string(int(cell->x)) + "," + std::to_string(int(cell->y)) : "no thumbnail";
        return cell && before && cell->x == before->x && cell->y == before->y &&
               ink_width(shot, int(cell->x), int(cell->y) + 108 + 2, 108, 24) > 0;
    });
    ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
    EXPECT_TRUE(testing::near_rgb(pixel(cell->x + 10, cell->y + 54), kBlue, 12));
    EXPECT_TRUE(testing::near_rgb(pixel(cell->x + 80, cell->y + 54), kRed, 12)) << "the mirror is not first";
    EXPECT_TRUE(testing::near_rgb(pixel(cell->x + 108 + 8 + 54, cell->y + 54), kGreen, 12))
        << "the other board's picture is not second";

    // Its caption reads "100% · M": as wide as that text, wider than any two-digit score.
    UiFonts* fonts = nullptr;
    testing::shared_atlas(&fonts);
    ImFont* font = fonts->pick(FontFamily::Proportional, kDefaultFontSize);
    const auto text_width = [&](const char* text) { return font->CalcTextSizeA(kDefaultFontSize, FLT_MAX, 0, text).x; };
    const int ink = ink_width(shot, int(cell->x), int(cell->y) + 108 + 2, 108, 24);
    EXPECT_NEAR(float(ink), text_width("100% \u00b7 M"), 3.0f);
    EXPECT_GT(float(ink), text_width("88% \u00b7 M") + 3.0f);
    testing::keep_screenshot(x_, "find-more-results");

    click_at(cell->x + 54, cell->y + 54);
    // The copy, centred beside the source: its right edge + 0.6 widths, at mid height.
    const ScreenPoint beside{source_pos_.x + source_size_.x * 1.6f, source_pos_.y + source_size_.y / 2};
    EXPECT_TRUE(wait_for_pixel(beside.x - 28, beside.y, kBlue, 5s)) << "no copy beside the source";
    EXPECT_TRUE(testing::near_rgb(pixel(beside.x + 20, beside.y), kRed, 6));

    x_.request_close(window_);
    ASSERT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
    LoadedBoard saved = load_board(board_);
    ASSERT_EQ(saved.outcome, LoadOutcome::Loaded);
    ASSERT_EQ(saved.board.items.size(), 2u);
    const Item& copy = saved.board.items[1];
    EXPECT_NEAR(copy.pos.x + copy.size.x / 2, beside.x, 0.5f);
    EXPECT_NEAR(copy.pos.y + copy.size.y / 2, beside.y, 0.5f);
    EXPECT_EQ(copy.size, (Vec2{64, 48}));
    Result<std::filesystem::path> stored = image_path(board_, copy.file);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::filesystem::is_regular_file(*stored)) << "the copy's file is not in the board's store";
}

TEST_F(FindMoreWindow, TheWebModesUnsplashButtonOpensTheSearchAddress) {
    // Where the button lies in the window, from the same window laid out headless.
    FindMore layout;
    layout.mode = FindMoreMode::SearchWeb;
    layout.subject = "oak tree";
    HeadlessLayout headless(dir_ / "layout");
    const std::optional<ScreenPoint> offset = headless.widget_offset(layout, "Unsplash");
    ASSERT_TRUE(offset) << "no Unsplash button in the headless window";
    float tone_left = 0;
    const std::optional<ScreenPoint> tone = headless.widget_offset(layout, "##web-tone", &tone_left);
    ASSERT_TRUE(tone) << "no colour menu in the headless window";

    radial_action(100, 0);  // to the right: "Search web"
    // The scan's reply brings the source's colour word once a frame takes it in: the
    // colour menu then shows the word. The pointer moves between looks for the frames.
    UiFonts* fonts = nullptr;
    testing::shared_atlas(&fonts);
    ImFont* font = fonts->pick(FontFamily::Proportional, kDefaultFontSize);
    const std::string label = color_filter_label({ColorFilter::Kind::Named, "red"}, "red");
    // From the first glyph's ink to the last one's. "gray", before the reply, is wider;
    // the menu may draw with a neighbouring size step, so the nearer of the two counts.
    const float scale = kDefaultFontSize / font->FontSize;
    const auto ink_width = [&](const std::string& text) {
        const ImFontGlyph* first = font->FindGlyph(ImWchar(text.front()));
        const ImFontGlyph* last = font->FindGlyph(ImWchar(text.back()));
        return font->CalcTextSizeA(kDefaultFontSize, FLT_MAX, 0, text.c_str()).x -
               (first->X0 + last->AdvanceX - last->X1) * scale;
    };
    const float label_width = ink_width(label);
    const float before_width = ink_width(color_filter_label({ColorFilter::Kind::Named, "gray"}, "gray"));
    ASSERT_GT(before_width - label_width, 6.0f) << "the two words would not be told apart";
    int step = 0;
    const testing::Waited suggested = testing::wait_for("\"" + label + "\" in the colour menu", [&](std::string& seen) {
        move_then_frame(float(size_[0]) / 2 + float(++step % 2), float(size_[1]) / 2);
        const int width =
            menu_text_width(x_.screenshot(), int(float(size_[0]) + tone_left - 6.0f), int(12.0f + tone->y));
        seen = "text " + std::to_string(width) + " wide in the menu, " + std::to_string(int(label_width)) +
               " wanted, " + std::to_string(int(before_width)) + " before the reply";
        return width > 0 && std::abs(float(width) - label_width) < std::abs(float(width) - before_width);
    });
    ASSERT_TRUE(suggested) << suggested.message() << "\n" << errors();
    const float right = float(size_[0]) - 12.0f;
    click_at(right + offset->x, 12.0f + offset->y);
    const testing::Waited opened = opener_started();
    ASSERT_TRUE(opened) << "the opener was not started: " << opened.message() << "\n" << errors();
    EXPECT_EQ(testing::read_file(dir_ / "opened.txt"), "1\nhttps://unsplash.com/s/photos/oak-tree?color=red\n");
    testing::keep_screenshot(x_, "find-more-web");
}

TEST_F(FindMoreWindow, EscapeInTheWebSubjectKeepsWhatWasTyped) {
    FindMore layout;
    layout.mode = FindMoreMode::SearchWeb;
    layout.subject = "oak tree";
    HeadlessLayout headless(dir_ / "layout");
    const std::optional<ScreenPoint> subject = headless.widget_offset(layout, "##web-subject");
    const std::optional<ScreenPoint> unsplash = headless.widget_offset(layout, "Unsplash");
    ASSERT_TRUE(subject && unsplash) << "no subject input or Unsplash button in the headless window";

    const float right = float(size_[0]) - 12.0f;
    const Rgb3 canvas_there = pixel(right + subject->x, 12.0f + subject->y);
    radial_action(100, 0);  // to the right: "Search web"
    const testing::Waited window_shown = testing::wait_for_pixel(
        "the Find more window over the canvas", [&] { return pixel(right + subject->x, 12.0f + subject->y); },
        [&](const Rgb3& got) { return !testing::near_rgb(got, canvas_there, 2); });
    ASSERT_TRUE(window_shown) << "the Find more window does not show: " << window_shown.message();
    click_at(right + subject->x, 12.0f + subject->y);
    xdotool({"key", "--window", std::to_string(window_), "End"});
    xdotool({"type", "--window", std::to_string(window_), "--delay", "10", " pine"});
    xdotool({"key", "--window", std::to_string(window_), "Escape"});
    // The window stays open with the subject as typed, which the next search uses.
    click_at(right + unsplash->x, 12.0f + unsplash->y);
    const testing::Waited opened = opener_started();
    ASSERT_TRUE(opened) << "the opener was not started: " << opened.message() << "\n" << errors();
    // The colour part depends on whether the scan has replied yet; the subject does not.
    EXPECT_NE(testing::read_file(dir_ / "opened.txt").find("https://unsplash.com/s/photos/oak-tree-pine"),
              std::string::npos)
        << testing::read_file(dir_ / "opened.txt");
}

// A match whose picture can no longer be decoded (its signature still cached) shows a
// still mark instead of the spinner, and the window rests while it shows.
TEST_F(FindMoreWindow, AFailedThumbnailShowsAStillMarkAndTheWindowRests) {
    load_or_update_signatures(mirror_board_);  // cached while the picture was whole
    LoadedBoard mirror = load_board(mirror_board_);
    ASSERT_EQ(mirror.outcome, LoadOutcome::Loaded);
    Result<std::filesystem::path> broken = image_path(mirror_board_, mirror.board.items.at(0).file);
    ASSERT_TRUE(broken);
    testing::write_file(*broken, std::vector<std::uint8_t>{1, 2, 3, 4});

    radial_action(0, 100);  // straight up: "Similar values"
    // The mirror ranks first from its cached signature; the green picture beside it loads.
    const int left = size_[0] - 12 - 372;
    std::optional<ScreenPoint> green;
    const testing::Waited thumbnail = testing::wait_for("the green thumbnail", [&](std::string& seen) {
        const RgbaImage shot = x_.screenshot();
        for (int y = 12; y < size_[1] && !green; ++y) {
            for (int x = left; x < size_[0] - 12; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + x), std::uint32_t(origin_[1] + y));
                if (testing::near_rgb({p[0], p[1], p[2]}, kGreen, 12)) {
                    green = ScreenPoint{float(x), float(y)};
                    break;
                }
            }
        }
        seen = "no green in the window's column from x " + std::to_string(left);
        return bool(green);
    });
    ASSERT_TRUE(thumbnail) << "no thumbnail shows: " << thumbnail.message() << "\n" << errors();
    const ScreenPoint failed{green->x - 108 - 8, green->y};
    ASSERT_GT(failed.x, float(left));

    // The failed cell holds a weak mark in its middle and nothing else, and it stays put.
    const auto cell_pixels = [&] {
        const RgbaImage shot = x_.screenshot();
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 108; ++y) {
            for (int x = 0; x < 108; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + int(failed.x) + x),
                                                std::uint32_t(origin_[1] + int(failed.y) + y));
                pixels.push_back(p[0]);
            }
        }
        return pixels;
    };
    // Once the frames that follow the pointer's moves are drawn, the cell stays as it is.
    std::vector<std::uint8_t> first = cell_pixels();
    const testing::Waited still =
        testing::wait_for_still("the failed cell at rest", cell_pixels, first, {.interval = 250ms});
    ASSERT_TRUE(still) << "the failed cell keeps changing: " << still.message();
    int mark = 0;
    int outside = 0;
    for (int y = 0; y < 108; ++y) {
        for (int x = 0; x < 108; ++x) {
            if (first[std::size_t(y * 108 + x)] <= 70) continue;
            const bool middle = std::abs(x - 54) < 12 && std::abs(y - 54) < 10;
            ++(middle ? mark : outside);
        }
    }
    EXPECT_GT(mark, 4) << "no mark in the failed cell";
    EXPECT_EQ(outside, 0) << "something but the mark is drawn in the failed cell";

    const double before = app_->cpu_seconds();
    std::this_thread::sleep_for(5s);
    const double used = app_->cpu_seconds() - before;
    EXPECT_LT(used / 5.0, 0.01) << used << " s of processor time in 5 s";
    EXPECT_EQ(cell_pixels(), first) << "the failed cell changed while the window rested";
    EXPECT_TRUE(app_->running());
}

}  // namespace
}  // namespace plume
