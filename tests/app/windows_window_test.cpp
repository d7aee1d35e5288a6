// The Export PNG and Boards windows and the watched folder in the real program under
// Xvfb, driven with xdotool; results are read from the files the program writes.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "board/board_folder.h"
#include "board/board_json.h"
#include "board/recent_json.h"
#include "headless.h"
#include "image/codec.h"
#include "support/image_encoders.h"
#include "window_fixture.h"
#include "x11_session.h"

namespace plume {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::TempDir;
using testing::XServer;

using testing::Widget;
using Rgb3 = std::array<std::uint8_t, 3>;
using testing::first_widget_on_the_left;

class WindowsWindow : public testing::ProgramWindowTest {
protected:
    WindowsWindow() : ProgramWindowTest("windows") {}


    // Two pictures side by side at zoom 1.
    Board two_pictures() {
        Board board;
        const std::array<std::uint8_t, 4> colors[] = {{220, 40, 40, 255}, {40, 200, 60, 255}};
        for (int i = 0; i < 2; ++i) {
            Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(200, 150, colors[i]));
            EXPECT_TRUE(png);
            Result<std::string> name = store_imported_file(board_, *png, "png");
            EXPECT_TRUE(name);
            board.items.push_back(testing::image_item(board.next_id++, name ? *name : "", {100.0f + 300.0f * float(i), 100},
                                                      {200, 150}));
        }
        return board;
    }

    void start(const Board& board) {
        ASSERT_TRUE(save_board_json(board_, board));
        const std::map<std::string, std::string> extra_env = {
            {"NO_AT_BRIDGE", "1"},            // GTK: no accessibility bus
            {"GSETTINGS_BACKEND", "memory"},  // GTK: no dconf
        };
        ASSERT_TRUE(launch(extra_env)) << errors();
        // The window maps before its first frame; on a busy machine that frame can be
        // seconds later. The first picture's colour shows the program is drawing.
        const Item& first = board.items.front();
        const testing::Waited drawn = pictures_shown({{first.pos, first.size, {220, 40, 40}}});
        ASSERT_TRUE(drawn) << "the board is never drawn: " << drawn.message() << "\n" << errors();
        xdotool({"mousemove", std::to_string(origin_[0] + 700), std::to_string(origin_[1] + 500)});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
    }

    // Waits until the window's title satisfies `ok`; a failure says the title it had.
    testing::Waited title_is(std::string_view what, const std::function<bool(const std::string&)>& ok) {
        return testing::wait_for(what, [&](std::string& seen) {
            const std::string title = window_title();
            seen = "the title \"" + title + "\"";
            return ok(title);
        }, {.interval = 50ms});
    }
    // GTK's folder dialog, found by its title among the windows that are viewable.
    const std::vector<std::string> folder_dialog_ = {"search", "--onlyvisible", "--name", "^Board folder$"};
    bool folder_dialog_shown() { return testing::run_xdotool(x_, folder_dialog_) == 0; }
    testing::Waited folder_dialog_shows() {
        return testing::wait_for("the folder dialog", [&](std::string& seen) {
            seen = "no viewable window named \"Board folder\"";
            return folder_dialog_shown();
        }, {.interval = 50ms});
    }
    // Waits for the folder dialog to show, then focuses it and presses `keys`; false
    // when it never shows. It takes the focus only once it is mapped and viewable: a
    // window found before that refuses it.
    bool press_in_folder_dialog(const std::string& keys) {
        if (!folder_dialog_shows()) return false;
        std::vector<std::string> focus_and_press = folder_dialog_;
        for (const char* arg : {"windowfocus", "--sync", "%1", "key"}) focus_and_press.push_back(arg);
        focus_and_press.push_back(keys);
        xdotool(focus_and_press);
        return true;
    }
    // A window's UTF-8 title (the program's, unless another is given).
    std::string window_title(std::optional<Window> which = std::nullopt) {
        const Window window = which.value_or(window_);
        Display* display = x_.display();
        const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success && data) {
            title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return title;
    }
    // The viewable top-level windows titled `title`. A window that goes while they are
    // looked at is left out.
    std::vector<Window> shown_windows_titled(const std::string& title) {
        Display* display = x_.display();
        XSync(display, False);
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::vector<Window> found;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                    window_title(children[i]) == title) {
                    found.push_back(children[i]);
                }
            }
            if (children) XFree(children);
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        return found;
    }
    // True when `upper` lies above `lower` among the screen's top-level windows.
    bool stacked_above(Window upper, Window lower) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<unsigned> upper_at;
        std::optional<unsigned> lower_at;
        if (XQueryTree(x_.display(), DefaultRootWindow(x_.display()), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {  // bottom first
                if (children[i] == upper) upper_at = i;
                if (children[i] == lower) lower_at = i;
            }
            if (children) XFree(children);
        }
        return upper_at && lower_at && *upper_at > *lower_at;
    }
    // Opens the Boards window, finds its "Open or create in a folder…" button (the
    // first button down its left edge), opens the dialog with it and cancels it, and
    // closes the window again: the button is at the same place the next time the
    // window opens, and GTK has started, so the next dialog opens quickly.
    std::optional<std::array<int, 2>> boards_folder_button() {
        key("ctrl+o");
        const std::optional<std::array<int, 2>> at = first_widget(Widget::Button);
        if (!at) return std::nullopt;
        click_at(*at);
        if (!press_in_folder_dialog("Escape")) return std::nullopt;
        const testing::Waited gone = testing::wait_for("the folder dialog to close", [&](std::string& seen) {
            seen = "the dialog still shows";
            return !folder_dialog_shown();
        });
        if (!gone) return std::nullopt;
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
        if (!boards_window_closed_by_escape()) return std::nullopt;
        return at;
    }
    // Escape, until the Boards window has gone from the screen: the canvas takes keys
    // again. Right after the folder dialog has closed, the X server now and then
    // delivers the first key meant for the program's window nowhere (the modal dialog
    // of before did the same), so an Escape that closed nothing is sent again.
    bool boards_window_closed_by_escape() {
        std::optional<std::chrono::steady_clock::time_point> sent;
        int escapes = 0;
        const testing::Waited closed = testing::wait_for("the Boards window closed by Escape", [&](std::string& seen) {
            const std::optional<std::array<int, 2>> at = first_widget_on_the_left(x_.screenshot(), Widget::Button);
            if (!at) return true;
            const auto now = std::chrono::steady_clock::now();
            if (!sent || now - *sent >= testing::scaled(500ms)) {
                xdotool({"key", "--window", std::to_string(window_), "Escape"});
                sent = now;
                ++escapes;
            }
            seen = "a button at " + std::to_string((*at)[0]) + "," + std::to_string((*at)[1]) + " after " +
                   std::to_string(escapes) + " Escapes";
            return false;
        }, {.interval = 50ms});
        EXPECT_TRUE(closed) << closed.message();
        return bool(closed);
    }
    // The opacity step "[" on the canvas, then Ctrl+O and, once the Boards window shows
    // its folder button at `button`, a click on it. Both keys may reach the canvas in
    // one frame; the click must come in a frame after the window was drawn.
    void edit_then_open_the_folder_dialog(std::array<int, 2> button) {
        xdotool_then_frame({"mousemove", std::to_string(origin_[0] + 700), std::to_string(origin_[1] + 500)});
        key("bracketleft");
        key("ctrl+o");
        const testing::Waited shown = testing::wait_for("the Boards window's folder button", [&](std::string& seen) {
            const std::optional<std::array<int, 2>> at = first_widget_on_the_left(x_.screenshot(), Widget::Button);
            seen = at ? "a button at " + std::to_string((*at)[0]) + "," + std::to_string((*at)[1]) : "no button";
            return at == button;
        });
        ASSERT_TRUE(shown) << shown.message();
        click_at(button);
    }
    void image_lands_in_the_watch_frame_within_4_s(bool move_pointer);
    std::optional<Board> saved(const fs::path& folder) {
        LoadedBoard loaded = load_board(folder);
        if (loaded.outcome != LoadOutcome::Loaded) return std::nullopt;
        return loaded.board;
    }
};

// The PNG files in a folder.
std::vector<fs::path> pictures_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".png") found.push_back(entry.path());
    }
    return found;
}

TEST_F(WindowsWindow, CtrlEAndAWatermarkWithEnterExportThePicture) {
    start(two_pictures());
    key("ctrl+e");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "no Export PNG window; Ctrl+E may not be wired yet";
    type("PLUME DECK");
    key("Return");
    std::vector<fs::path> written;
    std::optional<RgbaImage> picture;
    const testing::Waited exported = testing::wait_for("one exported picture", [&](std::string& seen) {
        written = pictures_in(board_ / "exports");
        seen = std::to_string(written.size()) + " PNG files in exports";
        if (written.size() != 1) return false;
        Result<RgbaImage> decoded = decode_image_file(written[0]);  // fails while still being written
        if (decoded) picture = std::move(*decoded);
        if (!decoded) seen += ", not decoded: " + decoded.error();
        return picture.has_value();
    }, {.interval = 50ms});
    ASSERT_TRUE(exported) << "no export; Ctrl+E may not be wired yet: " << exported.message() << "\n" << errors();
    // Two 200 x 150 pictures 100 apart with a margin of 32: 564 x 214.
    ASSERT_EQ(picture->width, 564u);
    ASSERT_EQ(picture->height, 214u);
    // The watermark's text (size 14, margin 11.2) is white over the background in
    // the bottom right corner; the bottom left corner keeps the background.
    auto brightest = [&](std::uint32_t x0, std::uint32_t x1) {
        int best = 0;
        for (std::uint32_t y = 214 - 26; y < 214 - 11; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::uint8_t* p = &picture->pixels[(std::size_t(y) * picture->width + x) * 4];
                best = std::max(best, int(p[0]) + int(p[1]) + int(p[2]));
            }
        }
        return best;
    };
    EXPECT_GT(brightest(300, 552), 3 * 120);
    EXPECT_EQ(brightest(12, 200), 30 + 31 + 34);
    // The watermark was saved with the board.
    ASSERT_TRUE(wait_for_saved("the watermark saved",
                               [](const Board& board) { return board.watermark.text == "PLUME DECK"; }));
}

// The empty board's hint is drawn beneath the side windows: the Boards window over an
// empty board looks exactly as it does over a board without the hint.
TEST_F(WindowsWindow, TheEmptyBoardHintDoesNotShowThroughTheBoardsWindow) {
    struct Shot {
        RgbaImage screen;
        int left = 0, right = -1, top = 0;  // the title bar's extent, screen pixels
    };
    const auto title_bar = [](const RgbaImage& shot, Shot& into) {
        into.right = -1;
        into.left = int(shot.width);
        into.top = int(shot.height);
        for (std::uint32_t y = 0; y < shot.height; ++y) {
            for (std::uint32_t x = 0; x < shot.width; ++x) {
                const std::uint8_t* p = shot.at(x, y);
                if (!testing::near_rgb({p[0], p[1], p[2]}, {41, 74, 122}, 3)) continue;
                into.left = std::min(into.left, int(x));
                into.right = std::max(into.right, int(x));
                into.top = std::min(into.top, int(y));
            }
        }
        return into.right - into.left > 200;
    };
    const auto boards_over = [&](const Board& board, RgbaImage* before) {
        Shot shot;
        EXPECT_TRUE(save_board_json(board_, board));
        EXPECT_TRUE(launch({{"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"}})) << errors();
        const std::array<std::uint8_t, 3> black{0, 0, 0};
        const testing::Waited drawn = testing::wait_for_pixel(
            "the window drawn", [&] { return window_pixel({100, 100}); }, [&](const Rgb3& p) { return p != black; },
            {.interval = 50ms});
        EXPECT_TRUE(drawn) << "never drawn: " << drawn.message() << "\n" << errors();
        xdotool({"mousemove", std::to_string(origin_[0] + 5), std::to_string(origin_[1] + 5)});
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
        if (before) *before = x_.screenshot();
        key("ctrl+o");
        // Shown, and settled: two screenshots alike.
        RgbaImage last;
        const testing::Waited settled = testing::wait_for("the Boards window, settled", [&](std::string& seen) {
            RgbaImage now = x_.screenshot();
            const bool bar = title_bar(now, shot);
            seen = (bar ? "a title bar from x " + std::to_string(shot.left) + " to " + std::to_string(shot.right)
                        : std::string("no title bar")) +
                   ", " + testing::change_text(last, now);
            const bool same = bar && now.pixels == last.pixels;
            last = std::move(now);
            return same;
        }, {.interval = 50ms});
        EXPECT_TRUE(settled) << "no Boards window: " << settled.message() << "\n" << errors();
        shot.screen = std::move(last);
        x_.request_close(window_);
        EXPECT_EQ(app_->wait_for_exit(10s), 0) << errors();
        return shot;
    };

    RgbaImage hint_shown;
    const Shot over_hint = boards_over(Board{}, &hint_shown);
    Board far_away;
    far_away.items.push_back(testing::image_item(far_away.next_id++, "missing.png", {9000, 9000}, {10, 10}));
    const Shot over_nothing = boards_over(far_away, nullptr);
    ASSERT_GT(over_hint.right, 0);
    ASSERT_EQ(over_hint.left, over_nothing.left);
    ASSERT_EQ(over_hint.top, over_nothing.top);

    // The hint's grey ink lies where the window then opens, below its title bar.
    constexpr int kBody = 220;
    int hint_ink = 0;
    int differ = 0;
    for (int y = over_hint.top; y < over_hint.top + kBody; ++y) {
        for (int x = over_hint.left; x <= over_hint.right; ++x) {
            const std::uint8_t* h = hint_shown.at(std::uint32_t(x), std::uint32_t(y));
            if (testing::near_rgb({h[0], h[1], h[2]}, {120, 120, 120}, 25)) ++hint_ink;
            const std::uint8_t* a = over_hint.screen.at(std::uint32_t(x), std::uint32_t(y));
            const std::uint8_t* b = over_nothing.screen.at(std::uint32_t(x), std::uint32_t(y));
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ++differ;
        }
    }
    EXPECT_GT(hint_ink, 100) << "the hint does not lie under the window";
    EXPECT_EQ(differ, 0) << "the hint shows through the Boards window";
    // The two screens compared, to see where they differ.
    if (const char* dir = std::getenv("PLUME_SCREENSHOT_DIR"); dir && differ != 0) {
        (void)write_png(fs::path(dir) / "windows-boards-over-hint.png", over_hint.screen);
        (void)write_png(fs::path(dir) / "windows-boards-over-nothing.png", over_nothing.screen);
    }
}

TEST_F(WindowsWindow, CtrlOAndANameWithEnterOpenANewBoard) {
    start(two_pictures());
    key("ctrl+o");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "no Boards window; Ctrl+O may not be wired yet";
    type("Character refs");
    key("Return");
    const fs::path made = dir_ / "data" / "plumedeck" / "Character refs";
    const testing::Waited opened = title_is("the new board's title", [](const std::string& title) {
        return title.find("Character refs") != std::string::npos;
    });
    ASSERT_TRUE(opened) << opened.message() << "; Ctrl+O may not be wired yet. " << errors();
    EXPECT_EQ(window_title(), "Plume Deck \u2014 " + made.string());
    EXPECT_TRUE(fs::is_directory(made / "images"));
    Result<std::string> recent_text = read_whole_file(dir_ / "config" / "plumedeck" / "recent.json");
    ASSERT_TRUE(recent_text) << recent_text.error();
    Result<Recent> recent = deserialize_recent(*recent_text);
    ASSERT_TRUE(recent) << *recent_text;
    ASSERT_FALSE(recent->boards.empty());
    EXPECT_EQ(recent->boards.front(), fs::canonical(made));
    // The board that was left was saved on the way.
    std::optional<Board> left = saved(board_);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->items.size(), 2u);
}

// The moments, on the test's steady clock, at which the program opened a watched
// folder (each listing opens it) and replaced board.json (each save renames its
// temporary file onto it), read from inotify.
class FolderActivity {
public:
    FolderActivity(const fs::path& listed, const fs::path& board) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        listed_ = inotify_add_watch(fd_, listed.c_str(), IN_OPEN | IN_ONLYDIR);
        board_ = inotify_add_watch(fd_, board.c_str(), IN_MOVED_TO);
    }
    ~FolderActivity() { ::close(fd_); }
    FolderActivity(const FolderActivity&) = delete;
    FolderActivity& operator=(const FolderActivity&) = delete;

    // Reads what happened since the last call, stamped with the time of reading.
    void collect() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            const auto now = std::chrono::steady_clock::now();
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->wd == listed_ && (event->mask & IN_ISDIR)) listings.push_back(now);
                if (event->wd == board_ && event->len && std::string(event->name) == "board.json") saves.push_back(now);
                p += sizeof(inotify_event) + event->len;
            }
        }
    }
    // The moments after `from`, in seconds from it, for a failure message.
    static std::string after(const std::vector<std::chrono::steady_clock::time_point>& moments,
                             std::chrono::steady_clock::time_point from) {
        std::string text;
        for (const auto& moment : moments) {
            if (moment < from) continue;
            char number[32];
            std::snprintf(number, sizeof number, " %.2f", std::chrono::duration<double>(moment - from).count());
            text += number;
        }
        return text;
    }

    std::vector<std::chrono::steady_clock::time_point> listings;
    std::vector<std::chrono::steady_clock::time_point> saves;

private:
    int fd_;
    int listed_ = -1;
    int board_ = -1;
};

// A file that appears in the watched folder is imported by the second listing after
// it (listings are 1.5 s apart, and its size must hold for 0.9 s), at most 3 s later,
// and saved by the autosave 0.8 s after that: within 4 s of the copy the saved board
// holds a frame "Watching: {}" with the image inside. The copy lands just after a
// listing, which leaves the longest wait; with `move_pointer` the pointer moves 1 s
// later, a frame between two listings that must not put the next one off.
void WindowsWindow::image_lands_in_the_watch_frame_within_4_s(bool move_pointer) {
    const fs::path shots = dir_ / "shots";
    fs::create_directories(shots);
    Board board = two_pictures();
    board.watch = WatchFolder{shots, {}, {}, std::nullopt, {}};
    FolderActivity activity(shots, board_);
    start(board);
    activity.collect();
    const std::size_t listed_before = activity.listings.size();
    const testing::Waited listed = testing::wait_for("a listing of the watched folder", [&](std::string& seen) {
        activity.collect();
        seen = std::to_string(activity.listings.size()) + " listings, " + std::to_string(listed_before) +
               " before the wait";
        return activity.listings.size() > listed_before;
    }, {.interval = 50ms});
    ASSERT_TRUE(listed) << "the watched folder is never listed: " << listed.message();
    // Written elsewhere and moved in whole, as a screenshot tool does.
    Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(64, 32, {10, 20, 250, 255}));
    ASSERT_TRUE(png);
    testing::write_file(dir_ / "shot.tmp", *png);
    const auto copied = std::chrono::steady_clock::now();
    fs::rename(dir_ / "shot.tmp", shots / "shot.png");
    if (move_pointer) {
        std::this_thread::sleep_until(copied + 1s);
        xdotool({"mousemove", std::to_string(origin_[0] + 720), std::to_string(origin_[1] + 510)});
    }

    const auto frame_holds_image = [](const Board& board) {
        if (!board.watch || !board.watch->frame) return false;
        const Item* frame = find_item(board, *board.watch->frame);
        if (!frame) return false;
        for (const Item& item : board.items) {
            if (!std::holds_alternative<kind::Image>(item.kind) || item.size != Vec2{640, 320}) continue;
            return item.pos.x >= frame->pos.x && item.pos.y >= frame->pos.y &&
                   item.pos.x + item.size.x <= frame->pos.x + frame->size.x &&
                   item.pos.y + item.size.y <= frame->pos.y + frame->size.y;
        }
        return false;
    };
    // The program's own schedule gives 3.8 s at worst; a loaded machine (window tests run
    // side by side) may add its scheduling delay to that, so the bound allows half a
    // second of it, and the listings' spacing is checked on its own below.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(4500ms - (std::chrono::steady_clock::now() - copied));
    // Its own bound, not the wait deadline: when the image lands is what is tested.
    const testing::SavedBoard landed = testing::wait_for_saved_board(
        board_, "the image in the watch frame", frame_holds_image,
        {.before_each = [&] { activity.collect(); }, .options = {testing::scaled(left), 20ms}});
    activity.collect();
    const std::string seen = "listings at" + FolderActivity::after(activity.listings, copied) + " s and saves at" +
                             FolderActivity::after(activity.saves, copied) + " s after the copy";
    ASSERT_TRUE(landed) << landed.message() << "\n" << seen << ". " << errors();
    const std::optional<Board>& found = landed.board;
    // The first save after the copy is the one that holds the image, and the second
    // listing came before it (the first only saw the file's size).
    ASSERT_FALSE(activity.saves.empty()) << seen;
    std::size_t listings_before_save = 0;
    for (const auto& listing : activity.listings) {
        if (listing >= copied && listing <= activity.saves.back()) ++listings_before_save;
    }
    EXPECT_EQ(listings_before_save, 2u) << seen;
    // Listings keep their 1.5 s spacing whatever frames come between them.
    std::optional<std::chrono::steady_clock::time_point> previous;
    for (const auto& listing : activity.listings) {
        if (listing > activity.saves.back()) break;
        if (previous && listing >= copied) {
            EXPECT_LT(listing - *previous, 1900ms) << seen;
        }
        previous = listing;
    }
    const Item* frame = find_item(*found, *found->watch->frame);
    EXPECT_EQ(std::get<kind::Frame>(frame->kind).title, "Watching: shots");
    EXPECT_EQ(found->watch->seen, (std::vector<std::string>{"shot.png"}));
}

TEST_F(WindowsWindow, AnImageSavedIntoTheWatchedFolderLandsInTheWatchFrame) {
    image_lands_in_the_watch_frame_within_4_s(false);
}

TEST_F(WindowsWindow, InputBetweenTwoListingsDoesNotPutTheNextOneOff) {
    image_lands_in_the_watch_frame_within_4_s(true);
}

// A render written into the watched folder in two parts 3 s apart, as programs that
// render or download large pictures write them: the half-written file is left alone,
// and the picture the board takes and shows is the whole one, its bottom rows as well.
TEST_F(WindowsWindow, ARenderWrittenInTwoPartsIsImportedWhole) {
    const fs::path shots = dir_ / "shots";
    fs::create_directories(shots);
    Board board;
    {
        Result<std::vector<std::uint8_t>> png = encode_png(testing::solid_image(100, 75, {220, 40, 40, 255}));
        ASSERT_TRUE(png);
        Result<std::string> name = store_imported_file(board_, *png, "png");
        ASSERT_TRUE(name);
        board.items.push_back(testing::image_item(board.next_id++, *name, {0, 0}, {100, 75}));
    }
    board.watch = WatchFolder{shots, {}, {}, std::nullopt, {}};
    start(board);

    // Blue above, yellow below, with grain so the file is large: a file cut short
    // decodes grey where its data ends.
    RgbaImage picture(1600, 1200);
    std::uint32_t grain = 12345;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            grain = grain * 1103515245u + 12345u;
            const int noise = int((grain >> 16) % 17) - 8;
            const std::array<int, 3> base = y < picture.height / 2 ? std::array<int, 3>{30, 60, 220}
                                                                     : std::array<int, 3>{230, 210, 30};
            std::uint8_t* p = picture.at(x, y);
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::clamp(base[std::size_t(c)] + noise, 0, 255));
            p[3] = 255;
        }
    }
    const std::vector<std::uint8_t> jpeg = testing::jpeg_bytes(picture, 95);
    const std::size_t first = jpeg.size() * 2 / 5;
    {
        std::ofstream out(shots / "render.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(first));
        out.flush();
        std::this_thread::sleep_for(3s);  // the writer's own pause between its two parts
        out.write(reinterpret_cast<const char*>(jpeg.data() + first), std::streamsize(jpeg.size() - first));
    }

    // The last picture of the board other than its own, once it watches into a frame.
    const auto render_in = [&](const Board& saved) {
        const Item* render = nullptr;
        if (!saved.watch || !saved.watch->frame) return render;
        for (const Item& item : saved.items) {
            if (std::holds_alternative<kind::Image>(item.kind) && item.id != board.items.front().id) render = &item;
        }
        return render;
    };
    const std::optional<Board> found =
        wait_for_saved("the render imported", [&](const Board& saved) { return render_in(saved) != nullptr; });
    ASSERT_TRUE(found) << errors();
    const Item* image = render_in(*found);
    std::size_t images = 0;
    for (const Item& item : found->items) images += std::holds_alternative<kind::Image>(item.kind) ? 1 : 0;
    EXPECT_EQ(images, 2u);  // the board's own picture and the render, once
    EXPECT_EQ(testing::read_file(board_ / "images" / image->file), std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(found->watch->seen, (std::vector<std::string>{"render.jpg"}));

    // On screen, the render's bottom rows are yellow, not the grey of missing data.
    const View& view = found->view;
    const int x = origin_[0] + int(view.offset.x + (image->pos.x + image->size.x / 2) * view.zoom);
    const int y = origin_[1] + int(view.offset.y + (image->pos.y + image->size.y * 0.9f) * view.zoom);
    const int top = origin_[1] + int(view.offset.y + (image->pos.y + image->size.y * 0.1f) * view.zoom);
    const testing::Waited whole = testing::wait_for("the render blue above, yellow below", [&](std::string& seen) {
        const Rgb3 bottom = x_.pixel(x, y);
        const Rgb3 upper = x_.pixel(x, top);
        seen = "bottom " + testing::rgb_text(bottom) + ", top " + testing::rgb_text(upper);
        return testing::near_rgb(bottom, {230, 210, 30}, 40) && testing::near_rgb(upper, {30, 60, 220}, 40);
    }, {.interval = 50ms});
    EXPECT_TRUE(whole) << whole.message();
}

TEST_F(WindowsWindow, TheNativeFolderDialogOpensWithItsTitleAndCancelChangesNothing) {
    start(two_pictures());
    const std::string title_before = window_title();
    key("ctrl+o");
    ASSERT_TRUE(click_first(Widget::Button)) << "no Boards window; Ctrl+O may not be wired yet";
    // The dialog is GTK's own window, found by its title; Escape cancels it.
    ASSERT_TRUE(press_in_folder_dialog("Escape")) << "the folder dialog never showed. " << errors();
    const testing::Waited cancelled = testing::wait_for("the folder dialog to close", [&](std::string& seen) {
        seen = "the dialog still shows";
        return testing::run_xdotool(x_, folder_dialog_) == 1;
    });
    EXPECT_TRUE(cancelled) << cancelled.message();
    EXPECT_TRUE(app_->running());
    EXPECT_EQ(window_title(), title_before);
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
    key("Escape");  // closes the Boards window
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
    std::optional<Board> board = saved(board_);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->items.size(), 2u);
}

// The longest line of the theme's focus blue across the top of GTK's file chooser
// (alone on the screen, at its top-left corner): 500 pixels or more while its
// location entry has the keyboard focus.
int focus_blue_run(const RgbaImage& screen) {
    int longest = 0;
    for (std::uint32_t y = 0; y < 60 && y < screen.height; ++y) {
        int run = 0;
        for (std::uint32_t x = 160; x < 1000 && x < screen.width; ++x) {
            const std::uint8_t* p = &screen.pixels[(std::size_t(y) * screen.width + x) * 4];
            run = std::abs(p[0] - 0x35) <= 3 && std::abs(p[1] - 0x84) <= 3 && std::abs(p[2] - 0xE4) <= 3 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// GTK's dialog opens in its Recent view (no start folder is given), where Return
// only takes a file chosen in the list. Typing "/" switches it to browsing folders
// and opens the location entry; there the whole path, with a closing slash so that
// it names the folder itself, replaces the entry's text and Return picks it. The
// folder is empty, so the entry's completion has nothing to add below it.
TEST_F(WindowsWindow, AFolderTypedIntoTheFolderPickerBecomesTheBoard) {
    const fs::path picked = dir_ / "picked board";
    fs::create_directories(picked);
    start(two_pictures());
    key("ctrl+o");
    ASSERT_TRUE(click_first(Widget::Button)) << "no Boards window; Ctrl+O may not be wired yet";
    ASSERT_TRUE(press_in_folder_dialog("slash")) << "no folder picker. " << errors();
    const testing::Waited entry = testing::wait_for("the location entry focused", [&](std::string& seen) {
        const int run = focus_blue_run(x_.screenshot());
        seen = "the longest run of focus blue at the dialog's top is " + std::to_string(run) + " pixels";
        return run >= 500;
    }, {.interval = 50ms});
    ASSERT_TRUE(entry) << "no location entry: " << entry.message();
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", picked.string() + "/"});
    xdotool({"key", "Return"});
    const testing::Waited picked_board = title_is("the picked board's title", [&](const std::string& title) {
        return title == "Plume Deck \u2014 " + picked.string();
    });
    ASSERT_TRUE(picked_board) << picked_board.message() << "\n" << errors();
    EXPECT_FALSE(folder_dialog_shown());  // the dialog has gone
    EXPECT_TRUE(fs::is_directory(picked / "images"));
    Result<std::string> recent_text = read_whole_file(dir_ / "config" / "plumedeck" / "recent.json");
    ASSERT_TRUE(recent_text) << recent_text.error();
    Result<Recent> recent = deserialize_recent(*recent_text);
    ASSERT_TRUE(recent) << *recent_text;
    ASSERT_FALSE(recent->boards.empty());
    EXPECT_EQ(recent->boards.front(), fs::canonical(picked));
    // The board that was left was saved on the way; the program goes on and closes
    // normally on the new one.
    std::optional<Board> left = saved(board_);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->items.size(), 2u);
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
    EXPECT_TRUE(saved(picked));
}

// The dialog is not modal: while it shows, the program draws the frames that input
// asks for, and its button brings the dialog to the front instead of opening another.
TEST_F(WindowsWindow, FramesGoOnWhileTheFolderDialogShowsAndItsButtonRaisesIt) {
    start(two_pictures());
    key("ctrl+o");
    const std::optional<std::array<int, 2>> button = first_widget(Widget::Button);
    ASSERT_TRUE(button) << "no Boards window";
    click_at(*button);
    ASSERT_TRUE(folder_dialog_shows()) << "no folder dialog. " << errors();
    std::vector<Window> dialogs = shown_windows_titled("Board folder");
    ASSERT_EQ(dialogs.size(), 1u);
    const Window dialog = dialogs.front();
    // Without a window manager the dialog lies over the Boards window, at the screen's
    // corner: it goes below the button, and under the program's window.
    XMoveWindow(x_.display(), dialog, 0, (*button)[1] + 40);
    XLowerWindow(x_.display(), dialog);
    XSync(x_.display(), False);
    const testing::Waited lowered = testing::wait_for("the dialog under the program's window", [&](std::string& seen) {
        seen = "it is above";
        return stacked_above(window_, dialog);
    });
    ASSERT_TRUE(lowered) << lowered.message();

    const auto moved = std::chrono::steady_clock::now();
    xdotool({"mousemove", std::to_string((*button)[0] + 30), std::to_string((*button)[1] - 200)});
    const testing::Waited drawn = frame_after(moved, "a pointer move while the dialog shows");
    ASSERT_TRUE(drawn) << drawn.message() << "\n" << errors();

    click_at(*button);
    const testing::Waited raised = testing::wait_for("the dialog above the program's window", [&](std::string& seen) {
        seen = "it is below";
        return stacked_above(dialog, window_);
    });
    EXPECT_TRUE(raised) << raised.message();
    dialogs = shown_windows_titled("Board folder");
    ASSERT_EQ(dialogs.size(), 1u) << "a second dialog opened";
    EXPECT_EQ(dialogs.front(), dialog);

    ASSERT_TRUE(press_in_folder_dialog("Escape"));
    const testing::Waited cancelled = testing::wait_for("the folder dialog to close", [&](std::string& seen) {
        seen = "the dialog still shows";
        return !folder_dialog_shown();
    });
    EXPECT_TRUE(cancelled) << cancelled.message();
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
}

// An edit made just before the dialog opens is saved by the autosave while it shows.
// On a machine so busy that the autosave came before the dialog showed, the attempt
// says nothing and is made again, a few times at most.
TEST_F(WindowsWindow, AnEditMadeJustBeforeTheFolderDialogOpensIsSavedWhileItShows) {
    start(two_pictures());
    const std::optional<std::array<int, 2>> button = boards_folder_button();
    ASSERT_TRUE(button) << "no folder dialog from the Boards window. " << errors();
    bool shown_unsaved = false;
    for (int attempt = 1; attempt <= 3 && !shown_unsaved; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const float expected = 1.0f - 0.1f * float(attempt);
        const auto edited = [&](const Board& board) { return std::abs(board.window.opacity - expected) < 0.01f; };
        ASSERT_NO_FATAL_FAILURE(edit_then_open_the_folder_dialog(*button));
        ASSERT_TRUE(folder_dialog_shows()) << errors();
        const std::optional<Board> before = saved(board_);
        ASSERT_TRUE(before);
        shown_unsaved = !edited(*before);
        if (shown_unsaved) {
            ASSERT_TRUE(wait_for_saved("the opacity step saved while the dialog shows", edited)) << errors();
            EXPECT_TRUE(folder_dialog_shown());
        }
        ASSERT_TRUE(press_in_folder_dialog("Escape"));
        const testing::Waited cancelled = testing::wait_for("the folder dialog to close", [&](std::string& seen) {
            seen = "the dialog still shows";
            return !folder_dialog_shown();
        });
        ASSERT_TRUE(cancelled) << cancelled.message();
        xdotool({"windowfocus", "--sync", std::to_string(window_)});
        ASSERT_TRUE(boards_window_closed_by_escape());
    }
    EXPECT_TRUE(shown_unsaved) << "the autosave came before the dialog showed in three attempts";
    x_.request_close(window_);
    EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
}

// The window's close request and a termination signal end the program while the
// dialog shows as they would without it: the edit made just before it opened is
// saved, and the exit status is a normal close's.
TEST_F(WindowsWindow, ACloseOrATerminationSignalWhileTheFolderDialogShowsSavesAndEnds) {
    for (const bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "SIGTERM" : "the close request");
        start(two_pictures());
        const std::optional<std::array<int, 2>> button = boards_folder_button();
        ASSERT_TRUE(button) << "no folder dialog from the Boards window. " << errors();
        ASSERT_NO_FATAL_FAILURE(edit_then_open_the_folder_dialog(*button));
        ASSERT_TRUE(folder_dialog_shows()) << errors();
        if (signalled) {
            app_->send_signal(SIGTERM);
        } else {
            x_.request_close(window_);
        }
        EXPECT_EQ(app_->wait_for_exit(testing::wait_deadline()), 0) << errors();
        const std::optional<Board> board = saved(board_);
        ASSERT_TRUE(board);
        EXPECT_NEAR(board->window.opacity, 0.9f, 0.01f);
        EXPECT_EQ(board->items.size(), 2u);
        EXPECT_EQ(errors(), "");
        EXPECT_FALSE(folder_dialog_shown());
    }
}

TEST_F(WindowsWindow, EscapeClosesTheWindowAndKeepsWhatWasTypedInItsInput) {
    start(two_pictures());
    // The watermark text: Escape closes the Export PNG window and the board keeps the text.
    key("ctrl+e");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "no Export PNG window";
    xdotool({"type", "--window", std::to_string(window_), "--delay", "10", "XYZ"});
    key("Escape");
    ASSERT_TRUE(wait_for_saved("the watermark \"XYZ\" saved", [](const Board& board) {
        return board.watermark.text == "XYZ";
    })) << "the watermark typed before Escape was not kept. " << errors();
    EXPECT_FALSE(first_widget_on_the_left(x_.screenshot(), Widget::TextInput)) << "the window stayed open";

    // The new board's name: still there when the Boards window opens again.
    key("ctrl+o");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "no Boards window";
    xdotool({"type", "--window", std::to_string(window_), "--delay", "10", "Kept name"});
    key("Escape");
    const testing::Waited closed = testing::wait_for("the Boards window closed", [&](std::string& seen) {
        const auto input = first_widget_on_the_left(x_.screenshot(), Widget::TextInput);
        if (input) seen = "a text input at " + std::to_string((*input)[0]) + "," + std::to_string((*input)[1]);
        return !input;
    }, {.interval = 50ms});
    ASSERT_TRUE(closed) << "Escape did not close the Boards window: " << closed.message();
    key("ctrl+o");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "the Boards window did not open again";
    key("Return");
    const testing::Waited kept = title_is("the kept name's board", [](const std::string& title) {
        return title.find("Kept name") != std::string::npos;
    });
    EXPECT_TRUE(kept) << kept.message() << "\n" << errors();
}

TEST_F(WindowsWindow, KeysTypedFastAfterNAndAfterEnterInTheTagsInputAllLand) {
    start(two_pictures());
    // N over empty canvas, then "lock" at 10 ms a key: every letter is the note's, L
    // locks nothing.
    xdotool({"mousemove", std::to_string(origin_[0] + 150), std::to_string(origin_[1] + 400)});
    xdotool({"type", "--window", std::to_string(window_), "--delay", "10", "nlock"});
    xdotool({"mousemove", std::to_string(origin_[0] + 700), std::to_string(origin_[1] + 600)});
    xdotool({"click", "1"});  // ends the edit
    std::optional<Board> board = wait_for_saved("the note saved", [](const Board& saved) {
        return saved.items.size() == 3 && std::holds_alternative<kind::Note>(saved.items[2].kind);
    });
    ASSERT_TRUE(board) << "no note was saved. " << errors();
    EXPECT_EQ(std::get<kind::Note>(board->items[2].kind).text, "lock");
    EXPECT_FALSE(board->items[2].locked);
    const std::uint64_t red_id = board->items[0].id;

    // The first picture selected, Ctrl+T, three tags each ended by Enter at 10 ms a key.
    xdotool({"mousemove", std::to_string(origin_[0] + 200), std::to_string(origin_[1] + 175)});
    xdotool({"click", "1"});
    key("ctrl+t");
    ASSERT_TRUE(click_first(Widget::TextInput)) << "no Tags window";
    // One xdotool run of key presses, 10 ms apart.
    std::vector<std::string> typing = {"key", "--window", std::to_string(window_), "--delay", "10"};
    for (char c : std::string("red\nsquare\nflat\n")) typing.push_back(c == '\n' ? "Return" : std::string(1, c));
    xdotool(typing);
    board = wait_for_saved("the three tags saved", [&](const Board& saved) {
        const Item* red = find_item(saved, red_id);
        return red && red->tags.size() >= 3;
    });
    ASSERT_TRUE(board) << "the three tags were not saved. " << errors();
    const Item* red = find_item(*board, red_id);
    EXPECT_EQ(red->tags, (std::vector<std::string>{"red", "square", "flat"}));
}

}  // namespace
}  // namespace plume
