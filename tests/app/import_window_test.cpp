// The clipboard reader against a real clipboard owner (xclip) on a private Xvfb, and
// the real program taking a pasted image (Ctrl+V) and files dropped through XDND.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "platform/clipboard.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;

// Noise that does not compress: its PNG is about as large as its pixels.
RgbaImage noise_image(std::uint32_t w, std::uint32_t h) {
    RgbaImage image(w, h);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : image.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

class ClipboardOwner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        setenv("DISPLAY", x_.display_name().c_str(), 1);
        clipboard_atom_ = XInternAtom(x_.display(), "CLIPBOARD", False);
    }

    // Puts the file on the clipboard with xclip, which serves it until the test ends.
    void xclip(const std::string& type, const std::filesystem::path& file) {
        const Window before = XGetSelectionOwner(x_.display(), clipboard_atom_);
        owner_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i",
                                     file.string()},
            std::map<std::string, std::string>{{"DISPLAY", x_.display_name()}});
        auto owned = [&] {
            const Window now = XGetSelectionOwner(x_.display(), clipboard_atom_);
            return now != None && now != before;
        };
        const testing::Waited took = testing::wait_for("xclip to own the clipboard", owned);
        ASSERT_TRUE(took) << "xclip took no ownership: " << took.message();
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        testing::write_file(dir_ / name, bytes);
        return dir_ / name;
    }

    TempDir dir_;
    XServer x_;
    Atom clipboard_atom_ = None;
    std::unique_ptr<ChildProcess> owner_;
};

TEST_F(ClipboardOwner, ALargeImageComesInIncrementallyAndDecoded) {
    const RgbaImage picture = noise_image(1000, 750);  // a 3 MB PNG: INCR in chunks of about 1 MB
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), std::size_t(2) << 20);
    xclip("image/png", write("big.png", *png));

    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    std::optional<ClipboardImage> image = clipboard->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1000u);
    EXPECT_EQ(image->height, 750u);
    EXPECT_TRUE(image->rgba == picture.pixels);
    EXPECT_EQ(clipboard->text(), std::nullopt);  // an image owner offers no text
    // Asking again works the same: nothing of the first transfer is left over.
    image = clipboard->image();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->rgba == picture.pixels);
}

TEST_F(ClipboardOwner, DataBeyondTheReadLimitIsRefused) {
    Result<std::vector<std::uint8_t>> png = encode_png(noise_image(1000, 750));
    ASSERT_TRUE(png);
    xclip("image/png", write("big.png", *png));
    // Below the first INCR chunk, and above it: both are refused.
    for (std::size_t limit : {std::size_t(512) << 10, std::size_t(2) << 20}) {
        std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard(limit);
        ASSERT_TRUE(clipboard);
        EXPECT_FALSE(clipboard->image()) << limit;
    }
    // A limit the data fits in. (xclip does not survive a reader that abandoned its
    // transfer, so it starts again.)
    owner_.reset();
    xclip("image/png", dir_ / "big.png");
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard(png->size());
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(clipboard->image());
}

TEST_F(ClipboardOwner, OtherImageTypesOurDecoderReads) {
    const RgbaImage picture = noise_image(40, 30);
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    // Offered as image/bmp only, though the bytes are a PNG: mislabelled data still
    // decodes by its signature.
    xclip("image/bmp", write("small.png", *png));
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    std::optional<ClipboardImage> image = clipboard->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40u);
    EXPECT_TRUE(image->rgba == picture.pixels);
}

TEST_F(ClipboardOwner, TextAsUtf8StringOrAsAUriList) {
    const std::string words = "/tmp/a.png\nbl\u00E5b\u00E6r\n";
    xclip("UTF8_STRING", write("words.txt", {words.begin(), words.end()}));
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->text(), words);
    EXPECT_FALSE(clipboard->image());

    owner_.reset();
    const std::string uris = "# from a file manager\r\nfile:///tmp/two%20words.png\r\n";
    xclip("text/uri-list", write("uris.txt", {uris.begin(), uris.end()}));
    EXPECT_EQ(clipboard->text(), "file:///tmp/two words.png\n");
}

TEST_F(ClipboardOwner, AnEmptyOrSilentClipboardHoldsNothing) {
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_FALSE(clipboard->image());
    EXPECT_FALSE(clipboard->text());

    // An owner that never answers: each request gives up after about a second.
    const Window silent = XCreateSimpleWindow(x_.display(), DefaultRootWindow(x_.display()), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_.display(), clipboard_atom_, silent, CurrentTime);
    XSync(x_.display(), False);
    EXPECT_FALSE(clipboard->image());
    EXPECT_FALSE(clipboard->text());

    // A later owner is read normally, whatever the silent one left queued.
    const std::string words = "after";
    xclip("UTF8_STRING", write("words.txt", {words.begin(), words.end()}));
    EXPECT_EQ(clipboard->text(), words);
}

TEST(ClipboardWithoutDisplay, IsAbsent) {
    unsetenv("DISPLAY");
    EXPECT_EQ(open_system_clipboard(), nullptr);
    setenv("DISPLAY", ":4711", 1);  // no server there
    EXPECT_EQ(open_system_clipboard(), nullptr);
}

// ---- the real program ----------------------------------------------------------

class ImportWindow : public ClipboardOwner {
protected:
    void start(const View& view) {
        board_ = dir_ / "board";
        ASSERT_TRUE(ensure_images_folder(board_));
        Board board;
        board.view = view;
        ASSERT_TRUE(save_board_json(board_, board));
        ASSERT_TRUE(testing::launch_program(x_, PLUMEDECK_EXE, board_, dir_.path(), app_, window_, origin_)) << errors();
        // The first frames are drawn once the empty canvas shows.
        const testing::Waited drawn = testing::wait_for("the empty canvas", [&](std::string& seen) {
            const auto rgb = x_.pixel(origin_[0] + 10, origin_[1] + 10);
            seen = "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
            return testing::near_rgb(rgb, {30, 31, 34}, 3);
        });
        ASSERT_TRUE(drawn) << drawn.message() << errors();
    }
    // Waits until the autosave has written a board of `count` items.
    void wait_for_saved_items(std::size_t count) {
        const testing::Waited saved = testing::wait_for(std::to_string(count) + " items saved", [&](std::string& seen) {
            const LoadedBoard loaded = load_board(board_);
            seen = loaded.outcome == LoadOutcome::Loaded ? std::to_string(loaded.board.items.size()) + " items saved"
                                                         : "no board.json that loads";
            return loaded.outcome == LoadOutcome::Loaded && loaded.board.items.size() == count;
        });
        EXPECT_TRUE(saved) << saved.message() << errors();
    }
    std::string errors() const { return testing::read_file(dir_ / "stderr.txt"); }

    void run(std::vector<std::string> args) {
        ChildProcess tool(args, {{"DISPLAY", x_.display_name()}}, dir_ / "tool.txt");
        EXPECT_EQ(tool.wait_for_exit(testing::wait_deadline()), 0) << args[0] << ": " << testing::read_file(dir_ / "tool.txt");
    }
    void move_to(int x, int y) {
        run({"/usr/bin/xdotool", "mousemove", std::to_string(origin_[0] + x), std::to_string(origin_[1] + y)});
    }
    // Closes the window, which saves the board, and reads what was saved.
    Board close_and_load() {
        x_.request_close(window_);
        EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
        LoadedBoard loaded = load_board(board_);
        EXPECT_EQ(loaded.outcome, LoadOutcome::Loaded);
        return loaded.board;
    }

    std::filesystem::path board_;
    std::unique_ptr<ChildProcess> app_;
    Window window_ = None;
    std::array<int, 2> origin_{};
};

TEST_F(ImportWindow, CtrlVPastesALargeClipboardImageAtItsSize) {
    const RgbaImage picture = noise_image(1000, 750);
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    // At zoom 0.25 the image is 250 points wide on screen: below the shrink limit.
    start(View{{0, 0}, 0.25f});
    xclip("image/png", write("big.png", *png));
    move_to(640, 400);
    run({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window_)});
    run({"/usr/bin/xdotool", "key", "--window", std::to_string(window_), "ctrl+v"});
    wait_for_saved_items(1);  // the paste waits for xclip on the UI thread

    const Board board = close_and_load();
    ASSERT_EQ(board.items.size(), 1u) << "Ctrl+V imported nothing; " << errors();
    const Item& item = board.items[0];
    EXPECT_EQ(item.size, (Vec2{1000, 750}));
    // Centred on the board point under the pointer: (640, 400) / 0.25.
    EXPECT_NEAR(item.pos.x + 500, 2560, 0.5);
    EXPECT_NEAR(item.pos.y + 375, 1600, 0.5);
    Result<RgbaImage> stored = decode_image_file(image_path(board_, item.file).value());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored->pixels == picture.pixels);
    EXPECT_EQ(errors(), "");
}

TEST_F(ImportWindow, FilesDroppedThroughXdndLandTwentyFourPointsApart) {
    const auto a = write("red one.png", *encode_png(testing::solid_image(100, 80, {220, 40, 40, 255})));
    const auto notes = write("notes.txt", {'h', 'i', '\n'});
    const auto b = write("b.png", *encode_png(testing::solid_image(60, 40, {40, 220, 40, 255})));
    start(View{{0, 0}, 1.0f});
    move_to(400, 300);
    run({XDND_DRAG_EXE, std::to_string(window_), std::to_string(origin_[0] + 400), std::to_string(origin_[1] + 300),
         a.string(), notes.string(), b.string()});
    wait_for_saved_items(2);

    const Board board = close_and_load();
    ASSERT_EQ(board.items.size(), 2u) << "the drop imported nothing; " << errors();
    EXPECT_EQ(board.items[0].size, (Vec2{100, 80}));
    EXPECT_EQ(board.items[0].pos, (Vec2{350, 260}));
    EXPECT_EQ(board.items[1].size, (Vec2{60, 40}));
    EXPECT_EQ(board.items[1].pos, (Vec2{424 - 30, 324 - 20}));
    EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace plume
