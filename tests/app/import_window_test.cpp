// The clipboard reader and owner against real clipboard programs (xclip, and owners of
// the tests' own that misbehave) on a private Xvfb, and the real program pasting and
// copying through them and taking files dropped through XDND.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/organize/tags.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "headless.h"
#include "image/codec.h"
#include "platform/clipboard.h"
#include "support/saved_board.h"
#include "support/test_images.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;
using Rgb3 = std::array<std::uint8_t, 3>;
using testing::noise_image;

// Greek and an emoji beyond 16 bits.
const std::string kGreekAndEmoji = "\u03A7\u03C1\u03CE\u03BC\u03B1 \U0001F3A8 ok";
constexpr Rgb3 kNoteBody{247, 226, 124};  // note colour 0

// A paste's read of `clipboard`, never cancelled.
ClipboardPaste read_paste(const SystemClipboard& clipboard) { return clipboard.read_paste(CancelToken{}); }

std::optional<ClipboardImage> image_of(ClipboardPaste read) {
    if (auto* image = std::get_if<ClipboardImage>(&read)) return std::move(*image);
    return std::nullopt;
}

std::optional<std::string> text_of(ClipboardPaste read) {
    if (auto* text = std::get_if<ClipboardText>(&read)) return std::move(text->utf8);
    return std::nullopt;
}

std::optional<ClipboardFailure> failure_of(const ClipboardPaste& read) {
    if (const auto* failure = std::get_if<ClipboardFailure>(&read)) return *failure;
    return std::nullopt;
}

class ClipboardOwner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        setenv("DISPLAY", x_.display_name().c_str(), 1);
        clipboard_atom_ = XInternAtom(x_.display(), "CLIPBOARD", False);
    }

    // The window that owns the clipboard, for what a wait saw last.
    std::string clipboard_owner_text() {
        const Window owner = XGetSelectionOwner(x_.display(), clipboard_atom_);
        return owner == None ? "no clipboard owner" : "the clipboard owned by window " + std::to_string(owner);
    }
    // Waits until a window owns the clipboard, and (with `before`) one other than that.
    testing::Waited clipboard_owned(std::string_view who, std::optional<Window> before = std::nullopt) {
        return testing::wait_for(std::string(who) + " to own the clipboard", [&](std::string& seen) {
            const Window now = XGetSelectionOwner(x_.display(), clipboard_atom_);
            seen = clipboard_owner_text() + (before ? " (before: " + std::to_string(*before) + ")" : "");
            return now != None && now != before;
        });
    }
    // Puts the file on the clipboard with xclip, which serves it until the test ends.
    void xclip(const std::string& type, const std::filesystem::path& file) {
        const Window before = XGetSelectionOwner(x_.display(), clipboard_atom_);
        owner_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i",
                                     file.string()},
            std::map<std::string, std::string>{{"DISPLAY", x_.display_name()}});
        const testing::Waited took = clipboard_owned("xclip", before);
        ASSERT_TRUE(took) << "xclip took no ownership: " << took.message();
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        testing::write_file(dir_ / name, bytes);
        return dir_ / name;
    }
    std::filesystem::path write_text(const std::string& name, const std::string& text) {
        return write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Starts one of the tests' misbehaving owners ("silent", "trickle") and waits until
    // it owns the clipboard.
    void stubborn_owner(const std::string& mode) {
        const Window before = XGetSelectionOwner(x_.display(), clipboard_atom_);
        owner_ = std::make_unique<ChildProcess>(std::vector<std::string>{STUBBORN_OWNER_EXE, mode},
                                                std::map<std::string, std::string>{{"DISPLAY", x_.display_name()}});
        const testing::Waited took = clipboard_owned(std::string("the ") + mode + " owner", before);
        ASSERT_TRUE(took) << took.message();
    }
    // What another program reads from the clipboard as `target` (xclip -o), or none when
    // xclip fails.
    std::optional<std::string> read_with_xclip(const std::string& target) {
        const std::filesystem::path out = dir_ / "xclip-out.bin";
        ChildProcess reader({"/bin/sh", "-c",
                             "exec /usr/bin/xclip -o -selection clipboard -t " + target + " > '" + out.string() + "'"},
                            {{"DISPLAY", x_.display_name()}});
        if (reader.wait_for_exit(10s) != 0) return std::nullopt;
        return testing::read_file(out);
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
    std::optional<ClipboardImage> image = image_of(read_paste(*clipboard));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1000u);
    EXPECT_EQ(image->height, 750u);
    EXPECT_TRUE(image->rgba == picture.pixels);
    EXPECT_EQ(clipboard->plain_text(), std::nullopt);  // an image owner offers no text
    // Asking again works the same: nothing of the first transfer is left over.
    image = image_of(read_paste(*clipboard));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->rgba == picture.pixels);
}

TEST_F(ClipboardOwner, DataBeyondTheReadLimitIsRefused) {
    Result<std::vector<std::uint8_t>> png = encode_png(noise_image(1000, 750));
    ASSERT_TRUE(png);
    const std::filesystem::path file = write("big.png", *png);
    // Below the first INCR chunk, and above it: both are refused. (xclip does not
    // survive a reader that abandoned its transfer, so it starts again each time.)
    for (std::size_t limit : {std::size_t(512) << 10, std::size_t(2) << 20}) {
        owner_.reset();
        xclip("image/png", file);
        std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard(limit);
        ASSERT_TRUE(clipboard);
        EXPECT_EQ(failure_of(read_paste(*clipboard)), ClipboardFailure::TooLarge) << limit;
    }
    // A limit the data fits in.
    owner_.reset();
    xclip("image/png", file);
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard(png->size());
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(image_of(read_paste(*clipboard)));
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
    std::optional<ClipboardImage> image = image_of(read_paste(*clipboard));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 40u);
    EXPECT_TRUE(image->rgba == picture.pixels);
}

TEST_F(ClipboardOwner, TextAsUtf8StringOrAsAUriList) {
    const std::string words = "/tmp/a.png\nbl\u00E5b\u00E6r\n";
    xclip("UTF8_STRING", write("words.txt", {words.begin(), words.end()}));
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(text_of(read_paste(*clipboard)), words);

    owner_.reset();
    const std::string uris = "# from a file manager\r\nfile:///tmp/two%20words.png\r\n";
    xclip("text/uri-list", write("uris.txt", {uris.begin(), uris.end()}));
    EXPECT_EQ(text_of(read_paste(*clipboard)), "file:///tmp/two words.png\n");
}

TEST_F(ClipboardOwner, AnEmptyOrSilentClipboardHoldsNothing) {
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(failure_of(read_paste(*clipboard)), ClipboardFailure::NoImage);
    EXPECT_FALSE(clipboard->plain_text());

    // An owner that never answers: each read gives up once it has been silent long enough.
    const Window silent = XCreateSimpleWindow(x_.display(), DefaultRootWindow(x_.display()), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_.display(), clipboard_atom_, silent, CurrentTime);
    XSync(x_.display(), False);
    EXPECT_EQ(failure_of(read_paste(*clipboard)), ClipboardFailure::OwnerSilent);
    EXPECT_FALSE(clipboard->plain_text());

    // A later owner is read normally, whatever the silent one left queued.
    const std::string words = "after";
    xclip("UTF8_STRING", write("words.txt", {words.begin(), words.end()}));
    EXPECT_EQ(text_of(read_paste(*clipboard)), words);
}

TEST_F(ClipboardOwner, PlainTextIsUtf8StringElseLatin1StringNeverAUriList) {
    struct Case {
        const char* target;
        std::string served;
        std::optional<std::string> plain;  // what a text input pastes
        std::optional<std::string> text;   // what the canvas reads for file paths
    };
    const std::vector<Case> cases = {
        {"UTF8_STRING", kGreekAndEmoji, kGreekAndEmoji, kGreekAndEmoji},
        {"STRING", "caf\xE9 \xB5", "caf\u00E9 \u00B5", "caf\u00E9 \u00B5"},
        {"text/uri-list", "file:///tmp/a%20b.png\r\n", std::nullopt, "file:///tmp/a b.png\n"},
    };
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    for (const Case& c : cases) {
        owner_.reset();
        xclip(c.target, write_text("served.bin", c.served));
        EXPECT_EQ(clipboard->plain_text(), c.plain) << c.target;
        EXPECT_EQ(text_of(read_paste(*clipboard)), c.text) << c.target;
    }
}

TEST_F(ClipboardOwner, OurCopyIsServedWholeUntilAnotherProgramTakesIt) {
    // A short text, and one far beyond one request (served in INCR pieces).
    std::string large;
    while (large.size() < (std::size_t(3) << 20)) large += kGreekAndEmoji + "\n";
    for (const std::string& text : {kGreekAndEmoji, large}) {
        ASSERT_TRUE(own_clipboard_text(text));
        const testing::Waited owned = clipboard_owned("our copy");
        ASSERT_TRUE(owned) << owned.message();
        EXPECT_EQ(read_with_xclip("UTF8_STRING"), text);
        EXPECT_EQ(read_with_xclip("STRING"), latin1_from_utf8(text));
        const std::optional<std::string> targets = read_with_xclip("TARGETS");
        ASSERT_TRUE(targets);
        for (const char* name : {"TARGETS", "UTF8_STRING", "STRING"}) {
            EXPECT_NE(targets->find(name), std::string::npos) << name << " not offered: " << *targets;
        }
        EXPECT_EQ(owned_clipboard_text(), text);
    }
    // Another program takes the clipboard: ours is no longer served or read.
    xclip("UTF8_STRING", write_text("words.txt", "theirs"));
    const testing::Waited taken = testing::wait_for("our copy no longer owned", [&](std::string& seen) {
        const std::optional<std::string> ours = owned_clipboard_text();
        if (ours) seen = "still ours: " + std::to_string(ours->size()) + " bytes, " + clipboard_owner_text();
        return !ours;
    });
    EXPECT_TRUE(taken) << taken.message();
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(text_of(read_paste(*clipboard)), "theirs");
}

TEST_F(ClipboardOwner, OurOwnTextIsReadWithoutAskingTheServer) {
    ASSERT_TRUE(own_clipboard_text(kGreekAndEmoji));
    const testing::Waited owned = clipboard_owned("our copy");
    ASSERT_TRUE(owned) << owned.message();
    std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
    ASSERT_TRUE(clipboard);
    // While the server serves only the test, any question to it would go unanswered
    // until the reader gave up empty-handed.
    XGrabServer(x_.display());
    XSync(x_.display(), False);
    EXPECT_EQ(text_of(read_paste(*clipboard)), kGreekAndEmoji);
    EXPECT_EQ(clipboard->plain_text(), kGreekAndEmoji);
    XUngrabServer(x_.display());
    XSync(x_.display(), False);
}

TEST_F(ClipboardOwner, AnOwnerThatFallsSilentIsGivenUpOneThatKeepsSendingIsNot) {
    // The silent owner answers nothing: the read ends once it has been silent long
    // enough. The trickle offers no text, so a text input's paste is over at once; a
    // paste's read of its image goes on while bytes keep coming, until it is cancelled
    // (the platform tests cancel such reads).
    struct Case {
        const char* mode;
        std::optional<ClipboardFailure> paste;  // none: not read
    };
    for (const Case& c : {Case{"silent", ClipboardFailure::OwnerSilent}, Case{"trickle", std::nullopt}}) {
        owner_.reset();
        stubborn_owner(c.mode);
        std::unique_ptr<SystemClipboard> clipboard = open_system_clipboard();
        ASSERT_TRUE(clipboard);
        EXPECT_FALSE(clipboard->plain_text()) << c.mode;
        if (c.paste) {
            EXPECT_EQ(failure_of(read_paste(*clipboard)), c.paste) << c.mode;
        }
    }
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
        const testing::Waited drawn = window_shows(10, 10, {30, 31, 34}, 3);
        ASSERT_TRUE(drawn) << drawn.message() << errors();
    }
    // Waits until the autosave has written a board of `count` items.
    void wait_for_saved_items(std::size_t count) {
        const testing::SavedBoard saved = testing::wait_for_saved_board(
            board_, std::to_string(count) + " items saved", [&](const Board& b) { return b.items.size() == count; });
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
    void focus() { run({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window_)}); }
    void key(const std::string& keys) { run({"/usr/bin/xdotool", "key", "--window", std::to_string(window_), keys}); }
    void type(const std::string& text) {
        run({"/usr/bin/xdotool", "type", "--window", std::to_string(window_), "--delay", "30", text});
    }
    Rgb3 pixel(int x, int y) { return x_.pixel(origin_[0] + x, origin_[1] + y); }
    // Waits until the window's pixel (x, y) is within `tolerance` of `want`.
    testing::Waited window_shows(int x, int y, const Rgb3& want, int tolerance) {
        return testing::wait_for_colour(testing::point_text(x, y), [&] { return pixel(x, y); }, want, tolerance,
                                        testing::wait_deadline());
    }
    // The pixels of the window's rectangle (x, y, w, h) darker than a note's body: its
    // text, or the editor's caret.
    int dark_pixels_in(int x, int y, int w, int h) {
        const RgbaImage shot = x_.screenshot();
        int dark = 0;
        for (int py = y; py < y + h; ++py) {
            for (int px = x; px < x + w; ++px) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + px), std::uint32_t(origin_[1] + py));
                dark += p[0] < 150 && p[1] < 150;
            }
        }
        return dark;
    }
    // Waits until more than `count` pixels of the rectangle are dark: `what` shows.
    testing::Waited dark_pixels_over(std::string_view what, int x, int y, int w, int h, int count) {
        return testing::wait_for(what, [&](std::string& seen) {
            const int dark = dark_pixels_in(x, y, w, h);
            seen = std::to_string(dark) + " dark pixels in the " + std::to_string(w) + " x " + std::to_string(h) +
                   " at " + std::to_string(x) + "," + std::to_string(y);
            return dark > count;
        });
    }
    // Presses N with the pointer at (x, y) and waits until the new note shows with its
    // editor's caret in it.
    void new_note_at(int x, int y) {
        move_to(x, y);
        focus();
        key("n");
        wait_for_editor_at(x, y);
    }
    void wait_for_editor_at(int x, int y) {
        const testing::Waited note = window_shows(x + 60, y + 30, kNoteBody, 3);
        ASSERT_TRUE(note) << "no note: " << note.message() << "\n" << errors();
        const testing::Waited caret = dark_pixels_over("the caret", x, y, 40, 40, 0);
        ASSERT_TRUE(caret) << "no caret: " << caret.message() << "\n" << errors();
    }
    // A screenshot that the next one agrees with: the frames after a change are drawn.
    RgbaImage settled_screenshot() {
        RgbaImage last = x_.screenshot();
        const testing::Waited settled =
            testing::wait_for_still("the screen settled", [&] { return x_.screenshot(); }, last, {.interval = 100ms});
        EXPECT_TRUE(settled) << settled.message();
        return last;
    }
    // Puts `text` on the clipboard with xclip as UTF-8.
    void xclip_text(const std::string& text) { xclip("UTF8_STRING", write_text("text.txt", text)); }
    const Item* note_at(const Board& board, std::size_t i) {
        if (i >= board.items.size() || !std::holds_alternative<kind::Note>(board.items[i].kind)) return nullptr;
        return &board.items[i];
    }
    static std::string note_text(const Item& item) { return std::get<kind::Note>(item.kind).text; }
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

TEST_F(ImportWindow, PastedTextKeepsEveryCharacterInANote) {
    // 16-bit characters only (the toolkit's own paste), and with one beyond them.
    const std::vector<std::string> texts = {"\u03A7\u03C1\u03CE\u03BC\u03B1 caf\u00E9", kGreekAndEmoji};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        start(View{{0, 0}, 1.0f});
        xclip_text(text);
        new_note_at(200, 200);
        key("ctrl+v");
        // The pasted text shows (more ink than the caret), then the edit ends.
        const testing::Waited pasted = dark_pixels_over("the pasted text", 200, 200, 200, 40, 60);
        ASSERT_TRUE(pasted) << pasted.message() << "\n" << errors();
        key("Escape");
        const Board board = close_and_load();
        ASSERT_EQ(board.items.size(), 1u) << errors();
        ASSERT_TRUE(note_at(board, 0));
        EXPECT_EQ(note_text(board.items[0]), text);
        owner_.reset();
        std::filesystem::remove_all(board_);
    }
}

TEST_F(ImportWindow, PastedTextKeepsEveryCharacterInTheTagsInput) {
    Board board;
    board.view = View{{0, 0}, 1.0f};
    Item note;
    note.id = board.next_id++;
    note.pos = {100, 300};
    note.size = {200, 100};
    note.kind = kind::Note{"tag me", 0};
    board.items.push_back(note);
    board_ = dir_ / "board";
    ASSERT_TRUE(ensure_images_folder(board_));
    ASSERT_TRUE(save_board_json(board_, board));
    ASSERT_TRUE(testing::launch_program(x_, PLUMEDECK_EXE, board_, dir_.path(), app_, window_, origin_)) << errors();
    const testing::Waited shown = window_shows(250, 310, kNoteBody, 3);
    ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
    xclip_text(kGreekAndEmoji);
    move_to(250, 310);
    focus();
    run({"/usr/bin/xdotool", "click", "1"});  // selects the note
    // The Tags window shows at the top centre, its title bar in the focused colour.
    key("ctrl+t");
    const testing::Waited tags = testing::wait_for("the Tags window's title bar", [&](std::string& seen) {
        const RgbaImage shot = x_.screenshot();
        for (int y = 40; y < 120; ++y) {
            const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + 640), std::uint32_t(origin_[1] + y));
            if (testing::near_rgb({p[0], p[1], p[2]}, {41, 74, 122}, 12)) return true;
        }
        const std::uint8_t* middle = shot.at(std::uint32_t(origin_[0] + 640), std::uint32_t(origin_[1] + 80));
        seen = "no title bar colour at x 640 from y 40 to 119; " +
               testing::rgb_text({middle[0], middle[1], middle[2]}) + " at y 80";
        return false;
    });
    ASSERT_TRUE(tags) << tags.message() << "\n" << errors();
    const RgbaImage empty_input = settled_screenshot();
    key("ctrl+v");
    // The pasted text shows before Enter adds it (both in one frame would add nothing).
    const testing::Waited pasted = testing::wait_for("the pasted text shown", [&](std::string& seen) {
        const RgbaImage now = x_.screenshot();
        seen = testing::change_text(empty_input, now, "the empty input");
        return !(now.pixels == empty_input.pixels);
    });
    ASSERT_TRUE(pasted) << pasted.message() << "\n" << errors();
    key("Return");
    key("Escape");
    const Board saved = close_and_load();
    ASSERT_EQ(saved.items.size(), 1u);
    EXPECT_EQ(saved.items[0].tags, std::vector<std::string>{*normalize_tag(kGreekAndEmoji)}) << errors();
}

TEST_F(ImportWindow, CopiedNoteTextIsReadWholeByOthersAndPastesBackFromOurOwnSelection) {
    Board board;
    board.view = View{{0, 0}, 1.0f};
    Item note;
    note.id = board.next_id++;
    note.pos = {100, 100};
    note.size = {240, 80};
    note.kind = kind::Note{kGreekAndEmoji, 0};
    board.items.push_back(note);
    board_ = dir_ / "board";
    ASSERT_TRUE(ensure_images_folder(board_));
    ASSERT_TRUE(save_board_json(board_, board));
    ASSERT_TRUE(testing::launch_program(x_, PLUMEDECK_EXE, board_, dir_.path(), app_, window_, origin_)) << errors();
    const testing::Waited shown = window_shows(300, 108, kNoteBody, 3);
    ASSERT_TRUE(shown) << shown.message() << "\n" << errors();
    move_to(300, 108);
    focus();
    run({"/usr/bin/xdotool", "click", "--repeat", "2", "--delay", "80", "1"});  // edits the note
    // Ctrl+A selects the whole text once the editor has the focus: the selection's
    // highlight (a gray green) shows inside the note's body, away from the selected
    // item's blue outline.
    const auto highlight_pixels = [&] {
        const RgbaImage shot = x_.screenshot();
        int highlight = 0;
        for (int y = 106; y < 122; ++y) {
            for (int x = 108; x < 330; ++x) {
                const std::uint8_t* p = shot.at(std::uint32_t(origin_[0] + x), std::uint32_t(origin_[1] + y));
                highlight += p[0] < 200 && p[2] > 130 && p[2] < 200;
            }
        }
        return highlight;
    };
    // A Ctrl+A that arrives before the editor holds the focus selects nothing: press it
    // again until the highlight shows.
    int presses = 0;
    const testing::Waited selected = testing::wait_for("the selection's highlight", [&](std::string& seen) {
        key("ctrl+a");
        const testing::Waited shown = testing::wait_for("the highlight after Ctrl+A", [&](std::string& after) {
            after = std::to_string(highlight_pixels()) + " pixels of highlight in the note";
            return highlight_pixels() > 0;
        }, {.deadline = 1s});
        seen = std::to_string(++presses) + " presses of Ctrl+A, the last one " + shown.message();
        return bool(shown);
    });
    ASSERT_TRUE(selected) << selected.message() << "\n" << errors();
    key("ctrl+c");
    const testing::Waited copied = testing::wait_for("the note's text read by xclip", [&](std::string& seen) {
        const std::optional<std::string> read = read_with_xclip("UTF8_STRING");
        seen = "xclip read: " + read.value_or("(nothing)");
        return read == kGreekAndEmoji;
    });
    EXPECT_TRUE(copied) << copied.message() << "\n" << errors();
    key("Escape");

    new_note_at(300, 400);
    key("ctrl+v");
    const testing::Waited pasted = dark_pixels_over("the pasted text", 300, 400, 200, 40, 60);
    ASSERT_TRUE(pasted) << pasted.message() << "\n" << errors();
    key("Escape");
    const Board saved = close_and_load();
    ASSERT_EQ(saved.items.size(), 2u) << errors();
    EXPECT_EQ(note_text(saved.items[0]), kGreekAndEmoji);
    ASSERT_TRUE(note_at(saved, 1));
    EXPECT_EQ(note_text(saved.items[1]), kGreekAndEmoji);
}

TEST_F(ImportWindow, AFileManagersUriListPastesItsFiles) {
    const auto a = write("red one.png", *encode_png(testing::solid_image(100, 80, {220, 40, 40, 255})));
    const auto b = write("green.png", *encode_png(testing::solid_image(60, 40, {40, 220, 40, 255})));
    start(View{{0, 0}, 1.0f});
    const std::string uris = "file://" + (dir_ / "red%20one.png").string() + "\r\nfile://" + b.string() + "\r\n";
    ASSERT_TRUE(std::filesystem::exists(a));
    xclip("text/uri-list", write_text("uris.txt", uris));
    move_to(400, 300);
    focus();
    key("ctrl+v");
    // The second lands 24 points lower and right: its green shows there.
    const testing::Waited second = window_shows(424 + 20, 324 + 10, {40, 220, 40}, 8);
    ASSERT_TRUE(second) << second.message() << "\n" << errors();
    const Board board = close_and_load();
    ASSERT_EQ(board.items.size(), 2u) << errors();
    EXPECT_EQ(board.items[0].size, (Vec2{100, 80}));
    EXPECT_EQ(board.items[0].pos, (Vec2{350, 260}));
    EXPECT_EQ(board.items[1].size, (Vec2{60, 40}));
    EXPECT_EQ(board.items[1].pos, (Vec2{424 - 30, 324 - 20}));
}

TEST_F(ImportWindow, AHugeClipboardImagePastesAsOneItemOfItsSizeAndPixels) {
    // 6000 × 4000 in one colour with noise in its low bits: a PNG of tens of megabytes.
    RgbaImage picture(6000, 4000);
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        picture.pixels[i] = std::uint8_t(200 + (state >> 28));
        picture.pixels[i + 1] = std::uint8_t(40 + ((state >> 24) & 15));
        picture.pixels[i + 2] = std::uint8_t(90 + ((state >> 20) & 15));
        picture.pixels[i + 3] = 255;
    }
    Result<std::vector<std::uint8_t>> png = encode_png(picture);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), std::size_t(8) << 20);
    // At zoom 0.05 the image is 300 points wide on screen: below the shrink limit.
    start(View{{0, 0}, 0.05f});
    xclip("image/png", write("huge.png", *png));
    move_to(640, 400);
    focus();
    key("ctrl+v");
    // Tens of megabytes come through the X selection a part at a time, are decoded to
    // be stored and again to be shown: on a busy machine that takes minutes.
    const testing::Waited shown = testing::wait_for_pixel(
        "the pasted picture at the pointer", [&] { return pixel(640, 400); },
        [](const Rgb3& got) { return testing::near_rgb(got, {207, 47, 97}, 16); },
        {testing::scaled(std::chrono::minutes(3))});
    ASSERT_TRUE(shown) << shown.message() << "\n" << errors();

    const Board board = close_and_load();
    ASSERT_EQ(board.items.size(), 1u) << errors();
    EXPECT_EQ(board.items[0].size, (Vec2{6000, 4000}));
    Result<RgbaImage> stored = decode_image_file(image_path(board_, board.items[0].file).value());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->width, 6000u);
    EXPECT_TRUE(stored->pixels == picture.pixels);
}

TEST_F(ImportWindow, NoClipboardOwnerStopsTheWindow) {
    for (const char* mode : {"silent", "trickle"}) {
        SCOPED_TRACE(mode);
        start(View{{0, 0}, 1.0f});
        stubborn_owner(mode);
        move_to(200, 200);
        focus();
        // N pressed while the paste is being read comes after the paste: a new note.
        key("ctrl+v");
        key("n");
        wait_for_editor_at(200, 200);
        if (HasFatalFailure()) return;
        type("ok");
        const testing::Waited typed = dark_pixels_over("the typed text", 200, 200, 200, 40, 20);
        ASSERT_TRUE(typed) << typed.message() << "\n" << errors();
        // A termination signal closes the window as always: saved, exit code 0.
        app_->send_signal(SIGTERM);
        EXPECT_EQ(app_->wait_for_exit(20s), 0) << errors();
        LoadedBoard loaded = load_board(board_);
        ASSERT_EQ(loaded.board.items.size(), 1u) << errors();
        EXPECT_EQ(note_text(loaded.board.items[0]), "ok");
        app_.reset();
        owner_.reset();
        std::filesystem::remove_all(board_);
    }
}

}  // namespace
}  // namespace plume
