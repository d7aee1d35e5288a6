// An export in the real program under Xvfb: its reply is taken in with no input to
// wake the window, and a close or a termination signal while it runs leaves a whole
// PNG or none in the exports folder, never a part of one.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "export/export_job.h"
#include "headless.h"
#include "image/codec.h"
#include "support/test_images.h"
#include "window_fixture.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Waited;
using testing::Widget;

// What the exports folder holds: files named as an export, and everything else
// (an export's temporary file, or whatever a broken one leaves).
struct ExportsFolder {
    std::vector<fs::path> exports;
    std::vector<fs::path> others;

    std::string text() const {
        if (exports.empty() && others.empty()) return "nothing in exports";
        std::string out;
        for (const fs::path& p : exports) out += (out.empty() ? "" : ", ") + p.filename().string();
        for (const fs::path& p : others) out += (out.empty() ? "" : ", ") + p.filename().string() + " (not an export)";
        return "exports holds " + out;
    }
    bool writing() const {
        for (const fs::path& p : others) {
            if (is_export_temporary_name(p.filename().string())) return true;
        }
        return false;
    }
};

ExportsFolder look_in(const fs::path& folder) {
    ExportsFolder found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool named_as_export = name.starts_with("plumedeck-") && entry.path().extension() == ".png";
        (named_as_export ? found.exports : found.others).push_back(entry.path());
    }
    return found;
}

// Why the file is not a whole PNG (its last chunk is not IEND, or it does not decode);
// none when it is one. `decoded` gets the picture.
std::optional<std::string> not_a_whole_png(const fs::path& file, RgbaImage* decoded = nullptr) {
    static constexpr std::uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const std::string bytes = testing::read_file(file);
    if (bytes.size() < sizeof kIend || std::memcmp(bytes.data() + bytes.size() - sizeof kIend, kIend, sizeof kIend) != 0) {
        return file.filename().string() + " of " + std::to_string(bytes.size()) + " bytes does not end with IEND";
    }
    Result<RgbaImage> image = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!image) return file.filename().string() + " does not decode: " + image.error();
    if (decoded) *decoded = std::move(*image);
    return std::nullopt;
}

// The white text of the status message, centred above the status bar: where its ink
// starts and ends across the window, and how many pixels it has.
struct StatusInk {
    int left = 0;
    int right = -1;
    int pixels = 0;
    int width() const { return right < left ? 0 : right - left + 1; }
    std::string text() const {
        if (pixels == 0) return "no status message";
        return "a status message " + std::to_string(width()) + " pixels wide from x " + std::to_string(left);
    }
};

// Six noise pictures of 3000 x 2000 in two rows: an export of 8192 x 3682 pixels that
// reads, scales and encodes far more than it could in one frame.
constexpr int kColumns = 3;
constexpr int kRows = 2;
constexpr Vec2 kPictureSize{3000, 2000};
constexpr float kGap = 100.0f;
constexpr std::uint32_t kExportWidth = 8192;
constexpr std::uint32_t kExportHeight = 3682;
// Drawn small in the window's top-left corner, far from the status message.
const View kView{{20, 20}, 0.06f};

class ExportUnderWay : public testing::ProgramWindowTest {
protected:
    ExportUnderWay() : ProgramWindowTest("export") {}

    void SetUp() override {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure()) return;
        Result<std::vector<std::uint8_t>> png =
            encode_png(testing::noise_image(std::uint32_t(kPictureSize.x), std::uint32_t(kPictureSize.y)), PngEffort::Fast);
        ASSERT_TRUE(png) << png.error();
        Result<std::string> name = store_imported_file(board_, *png, "png");
        ASSERT_TRUE(name) << name.error();
        picture_file_ = *name;
    }

    // Where each picture lies on the board, row by row.
    static std::vector<Vec2> picture_positions() {
        std::vector<Vec2> positions;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                positions.push_back({float(column) * (kPictureSize.x + kGap), float(row) * (kPictureSize.y + kGap)});
            }
        }
        return positions;
    }

    // Saves the board of six pictures (all one file), starts the program on it and
    // waits until every picture is drawn.
    void start() {
        Board board;
        board.view = kView;
        for (const Vec2& pos : picture_positions()) {
            board.items.push_back(testing::image_item(board.next_id++, picture_file_, pos, kPictureSize));
        }
        ASSERT_TRUE(save_board_json(board_, board));
        ASSERT_TRUE(launch()) << errors();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x_.display(), window_, &attributes));
        size_ = {attributes.width, attributes.height};
        // The noise, scaled down, shows as a grey far from the canvas's colour.
        const Waited drawn = testing::wait_for("every picture drawn", [&](std::string& seen) {
            for (const Vec2& pos : picture_positions()) {
                const Vec2 centre{kView.offset.x + (pos.x + kPictureSize.x / 2) * kView.zoom,
                                  kView.offset.y + (pos.y + kPictureSize.y / 2) * kView.zoom};
                const std::array<std::uint8_t, 3> got = window_pixel(centre);
                if (testing::near_rgb(got, {30, 31, 34}, 20) || got == std::array<std::uint8_t, 3>{0, 0, 0}) {
                    seen = testing::rgb_text(got) + " at " + testing::point_text(centre.x, centre.y);
                    return false;
                }
            }
            return true;
        }, {.deadline = export_deadline()});
        ASSERT_TRUE(drawn) << drawn.message() << "\n" << errors();
        xdotool({"mousemove", std::to_string(origin_[0] + size_[0] - 60), std::to_string(origin_[1] + 60)});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    // Ctrl+E, a click into the watermark's text and Enter, as the user starts an
    // export; then waits until the status message ("Exporting…") shows, and gives its ink.
    StatusInk start_export() {
        key("ctrl+e");
        EXPECT_TRUE(click_first(Widget::TextInput)) << "no Export PNG window";
        key("Return");
        StatusInk ink;
        const Waited shown = testing::wait_for("\"Exporting\u2026\" in the status line", [&](std::string& seen) {
            ink = status_ink();
            seen = ink.text() + "; " + look_in(exports()).text();
            return ink.pixels > 20;
        });
        EXPECT_TRUE(shown) << shown.message() << "\n" << errors();
        return ink;
    }

    // The status message's ink: white pixels in the rows just above the status bar.
    StatusInk status_ink() {
        const int top = size_[1] - 24 - 26;
        const int height = 30;
        const RgbaImage band = x_.screenshot(origin_[0], origin_[1] + top, size_[0], height);
        StatusInk ink;
        ink.left = size_[0];
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < size_[0]; ++x) {
                const std::uint8_t* p = band.at(std::uint32_t(x), std::uint32_t(y));
                if (p[0] < 200 || p[1] < 200 || p[2] < 200) continue;
                ++ink.pixels;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
        return ink;
    }

    // Waits until the export is writing its file: its temporary file is there. A
    // failure says what the folder held, an export finished before the test saw it
    // writing among it.
    Waited export_writing() {
        return testing::wait_for("the export's temporary file", [&](std::string& seen) {
            const ExportsFolder folder = look_in(exports());
            seen = folder.text();
            return folder.writing();
        }, {.deadline = export_deadline(), .interval = 5ms});
    }

    // Everything in exports is a whole PNG named as an export: nothing else, and at
    // most `most` of them. The first one, decoded, goes into `decoded`.
    void expect_only_whole_pngs(std::size_t most, RgbaImage* decoded = nullptr) {
        const ExportsFolder folder = look_in(exports());
        EXPECT_TRUE(folder.others.empty()) << folder.text();
        EXPECT_LE(folder.exports.size(), most) << folder.text();
        for (const fs::path& file : folder.exports) {
            const std::optional<std::string> wrong = not_a_whole_png(file, file == folder.exports.front() ? decoded : nullptr);
            EXPECT_FALSE(wrong) << *wrong;
        }
    }

    // An export of this size takes seconds on a quiet machine; a busy one is given minutes.
    static std::chrono::milliseconds export_deadline() {
        return std::max(testing::wait_deadline(), testing::scaled(std::chrono::minutes(3)));
    }
    fs::path exports() const { return board_ / "exports"; }

    std::string picture_file_;
    std::array<int, 2> size_{};  // the window's width and height
};

TEST_F(ExportUnderWay, ItsReplyIsTakenInWithNoInputToWakeTheWindow) {
    start();
    const StatusInk exporting = start_export();
    if (HasFatalFailure() || exporting.pixels == 0) return;
    // From here on the test sends nothing: only the export's reply can wake the window.
    // Until the PNG is there the status line says "Exporting…", past the 3 s that a
    // message lasts (the line is looked at before the folder: a reply comes only once
    // the file is in place).
    std::chrono::steady_clock::time_point seen_at;
    std::optional<std::string> other_status;
    const Waited written = testing::wait_for("the exported PNG", [&](std::string& seen) {
        const StatusInk now = status_ink();
        const ExportsFolder folder = look_in(exports());
        seen = folder.text();
        if (folder.exports.empty()) {
            if (std::abs(now.width() - exporting.width()) > 2 && !other_status) other_status = now.text();
            return false;
        }
        seen_at = std::chrono::steady_clock::now();
        return true;
    }, {.deadline = export_deadline()});
    ASSERT_TRUE(written) << written.message() << "\n" << errors();
    EXPECT_FALSE(other_status) << "while the export ran, the status line showed " << *other_status << " instead of "
                               << exporting.text();
    // The result ("Exported {path}") is far wider than "Exporting…".
    const Waited told = testing::wait_for("the export's result in the status line", [&](std::string& seen) {
        const StatusInk now = status_ink();
        seen = now.text() + ", \"Exporting\u2026\" " + std::to_string(exporting.width()) + " wide";
        return now.width() > 2 * exporting.width();
    }, {.interval = 5ms});
    EXPECT_TRUE(told) << told.message() << "\n" << errors();
    const Waited drawn = frame_after(seen_at, "the exported PNG appeared");
    EXPECT_TRUE(drawn) << drawn.message() << "\n" << errors();

    RgbaImage picture;
    expect_only_whole_pngs(1, &picture);
    EXPECT_EQ(picture.width, kExportWidth);
    EXPECT_EQ(picture.height, kExportHeight);
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
    EXPECT_EQ(errors(), "");
}

// The close button pressed while the export writes its file: the window waits for it
// and closes on its reply, and the file is there whole.
TEST_F(ExportUnderWay, ACloseWaitsForItToFinish) {
    start();
    const StatusInk exporting = start_export();
    if (HasFatalFailure()) return;
    const Waited writing = export_writing();
    ASSERT_TRUE(writing) << writing.message() << "\n" << errors();
    x_.request_close(window_);
    // The window says what it waits for: "Finishing the export…", about twice as wide
    // as "Exporting…" and far narrower than the result's path.
    // (Looked for until the program ends, which it may do only after showing it.)
    bool shown = false;
    std::string last_seen;
    (void)testing::wait_for("\"Finishing the export\u2026\" in the status line", [&](std::string& seen) {
        const bool ended = !app_->running();
        const StatusInk now = status_ink();
        shown = 2 * now.width() > 3 * exporting.width() && 2 * now.width() < 5 * exporting.width();
        if (!ended) {
            last_seen = now.text() + ", \"Exporting\u2026\" " + std::to_string(exporting.width()) + " wide; " +
                        look_in(exports()).text();
        }
        seen = last_seen;
        return shown || ended;
    });
    EXPECT_TRUE(shown) << "no \"Finishing the export\u2026\" while the close waited; last seen: " << last_seen << "\n"
                       << errors();
    EXPECT_EQ(app_->wait_for_exit(export_deadline()), 0) << look_in(exports()).text() << "\n" << errors();

    const ExportsFolder folder = look_in(exports());
    EXPECT_EQ(folder.exports.size(), 1u) << folder.text();
    RgbaImage picture;
    expect_only_whole_pngs(1, &picture);
    EXPECT_EQ(picture.width, kExportWidth);
    const LoadedBoard saved = load_board(board_);
    ASSERT_EQ(saved.outcome, LoadOutcome::Loaded) << saved.error;
    EXPECT_EQ(saved.board.items.size(), std::size_t(kRows * kColumns));
    EXPECT_EQ(errors(), "");
}

// SIGTERM while the export reads the pictures, or while it writes its file: the
// export is stopped, the window closes with the board saved (with a change made just
// before), and no part of a PNG is left. An export that finished before the signal
// could stop it shows nothing of that; the case is then run again, a few times at most.
TEST_F(ExportUnderWay, ATerminationSignalStopsItAndLeavesNoPartOfAPng) {
    struct Case {
        const char* when;
        bool writing;  // signalled once its temporary file is there
    };
    for (const Case& c : {Case{"while it reads the pictures", false}, Case{"while it writes its file", true}}) {
        bool stopped = false;
        std::string attempts;  // what each attempt that left a PNG saw
        for (int attempt = 1; attempt <= 3 && !stopped; ++attempt) {
            SCOPED_TRACE(std::string(c.when) + ", attempt " + std::to_string(attempt));
            std::filesystem::remove_all(exports());
            start();
            if (HasFatalFailure()) return;
            start_export();
            if (HasFatalFailure()) return;
            if (c.writing) {
                const Waited writing = export_writing();
                ASSERT_TRUE(writing) << writing.message() << "\n" << errors();
            }
            key("bracketleft");  // the window's opacity one step down
            const bool finished_first = !look_in(exports()).exports.empty();
            app_->send_signal(SIGTERM);
            EXPECT_EQ(app_->wait_for_exit(export_deadline()), 0) << look_in(exports()).text() << "\n" << errors();
            expect_only_whole_pngs(1);
            const LoadedBoard saved = load_board(board_);
            ASSERT_EQ(saved.outcome, LoadOutcome::Loaded) << saved.error;
            EXPECT_EQ(saved.board.items.size(), std::size_t(kRows * kColumns));
            EXPECT_EQ(saved.board.window.opacity, 0.9f);
            EXPECT_EQ(errors(), "");
            stopped = look_in(exports()).exports.empty();
            if (!stopped) {
                attempts += "; attempt " + std::to_string(attempt) +
                            (finished_first ? ": the PNG was there before the signal" : ": the PNG came after the signal");
            }
        }
        EXPECT_TRUE(stopped) << "a whole PNG was left after each of three signals " << c.when << attempts;
    }
}

}  // namespace
}  // namespace plume
