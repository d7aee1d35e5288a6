#pragma once
// What the window tests need of a real display: a private Xvfb server, the program
// as a child process, and a few Xlib queries (find the window, read pixels, ask it to
// close the way a window manager does).

#include <sys/types.h>

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/pixel_waits.h"
#include "support/wait.h"

namespace plume::testing {

// A child process; killed and reaped on destruction if still running.
class ChildProcess {
public:
    // `stderr_file`, when given, receives the child's standard error. With
    // `file_size_limit` no file the child writes may grow past that many bytes (a
    // write beyond fails with EFBIG, as on a full disk).
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::optional<std::filesystem::path>& stderr_file = std::nullopt,
                 std::optional<std::uint64_t> file_size_limit = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code, or none when it has not ended within the timeout (scaled, and never
    // shorter than wait_deadline() unless zero). A child killed by a signal gives 128 +
    // the signal number.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    bool running();
    void send_signal(int signal_number);
    // Processor time used so far (user + system), seconds.
    double cpu_seconds() const;
    // Peak resident memory so far, bytes.
    std::size_t peak_resident_bytes() const;
    // Resident memory now, bytes.
    std::size_t resident_bytes() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An Xvfb server on a display number of its own, so parallel tests never share a screen.
class XServer {
public:
    explicit XServer(bool composite = true);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display_name() const { return name_; }
    Display* display() const { return display_; }
    bool ok() const { return display_ != nullptr; }

    // A top-level, mapped window whose class is `wm_class` (and, when given, whose
    // _NET_WM_PID is `pid`), waiting up to the timeout or wait_deadline(), whichever
    // is longer.
    std::optional<Window> wait_for_window(const std::string& wm_class, std::chrono::milliseconds timeout,
                                          std::optional<pid_t> pid = std::nullopt);
    // The window's top-left corner on the screen.
    std::array<int, 2> window_origin(Window window);
    // RGB of one screen pixel.
    std::array<std::uint8_t, 3> pixel(int x, int y);
    RgbaImage screenshot();
    // The part of the screen at (x, y) of that size, which must lie on the screen.
    RgbaImage screenshot(int x, int y, int width, int height);
    // A WM_DELETE_WINDOW client message, as a window manager's close button sends.
    void request_close(Window window);
    // Starts reporting windows created on the screen from now on.
    void watch_window_creation();
    // True when a window was created since watch_window_creation().
    bool window_created();

private:
    std::optional<ChildProcess> server_;
    std::string name_;
    Display* display_ = nullptr;
};

// The environment the program runs in under the tests: `display`, its home, data and
// config folders inside `dir`, a plain PATH, and the sanitizer options of the test.
std::map<std::string, std::string> program_environment(const std::string& display, const std::filesystem::path& dir);

// Starts `exe` on `board` under `x` as `app`, with its home, data and config folders
// inside `dir` and its standard error in dir/stderr.txt, and waits for its window
// (up to wait_deadline()). True when the window shows; then `window` and `origin` (its top-left corner
// on the screen) are set. Sanitizer options are passed on; `extra_env` adds to the
// environment.
bool launch_program(XServer& x, const std::string& exe, const std::filesystem::path& board,
                    const std::filesystem::path& dir, std::unique_ptr<ChildProcess>& app, Window& window,
                    std::array<int, 2>& origin, const std::map<std::string, std::string>& extra_env = {});

// The first widget of `kind` down the left edge of the window that is open over the
// canvas, found from the screen's colours: the active title bar, then a button's blue
// or a text input's darker blue below it. The point is where to click it, in screen
// pixels.
enum class Widget { Button, TextInput };
std::optional<std::array<int, 2>> first_widget_on_the_left(const RgbaImage& screen, Widget kind);

// Runs xdotool with `args` on the display of `x`; its exit code, or none when it has
// not ended by wait_deadline().
std::optional<int> run_xdotool(const XServer& x, const std::vector<std::string>& args);

// Calls `done` every `interval` (or sooner) until it gives true (then true) or the
// timeout passes (false). The timeout is scaled as every wait is, and is never
// shorter than wait_deadline(): a wait is for a state that must come, never a check
// that something stays away. It cannot say what it saw: tests use wait_for() from
// support/wait.h, or the waits of support/pixel_waits.h and support/saved_board.h.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20));

}  // namespace plume::testing
