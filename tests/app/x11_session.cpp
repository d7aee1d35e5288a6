/*
 * Lets the window tests drive the program on a real display. ChildProcess forks and execs a
 * program with an exact environment, and later reaps or kills it. XServer starts Xvfb as one such
 * child, reads its display number from a pipe and opens an Xlib connection to it. Every XServer
 * query then works on that connection's default root window. The free functions combine the two:
 * they start the program and wait for its window, find a widget by screen colour, run xdotool and
 * poll for a state.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/wait.h"

namespace plume::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::optional<std::filesystem::path>& stderr_file,
                           std::optional<std::uint64_t> file_size_limit) {
    // Every string and pointer array is built before fork, so the child only passes them to
    // execve. The env strings must outlive envp, whose pointers point into them.
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int err_fd = -1;
    // Opened in the parent so the child inherits the descriptor; on an open failure err_fd stays
    // -1 and standard error goes to /dev/null.
    if (stderr_file) err_fd = ::open(stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Standard input and output always go to /dev/null, so the child never reads the test's
        // terminal or writes into its output.
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_fd >= 0 ? err_fd : null_fd, 2);
        if (file_size_limit) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, nullptr);  // kept across exec: writes fail instead
            // Soft and hard limits are equal, so the child cannot raise the limit again.
            const rlimit limit{rlim_t(*file_size_limit), rlim_t(*file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The parent needs no copy of the stderr file; only the child writes it.
    if (err_fd >= 0) ::close(err_fd);
}

ChildProcess::~ChildProcess() {
    // A child already reaped by wait_for_exit is left alone. Otherwise it is killed and then
    // waited for, so no zombie remains.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    // A wait, as every other, lasts at least the generous deadline: a busy machine may
    // take long to save and close. Zero only looks (running()).
    if (timeout.count() > 0) timeout = std::max(scaled(timeout), wait_deadline());
    // A zero timeout makes end equal to now, so the loop polls waitpid once and returns.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An exit gives its code, and a signal gives 128 plus its number, so SIGKILL (9) gives
            // 137. Storing the status marks the child reaped, which every other method checks.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool ChildProcess::running() { return !wait_for_exit(std::chrono::milliseconds(0)); }

void ChildProcess::send_signal(int signal_number) {
    // Once the child is reaped its pid may belong to another process, so nothing is sent then.
    if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

double ChildProcess::cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may hold spaces; fields are counted from the closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        // Fields 14 and 15 are the user and system times in clock ticks. For example, 150 + 100
        // ticks at 100 ticks per second gives 2.5 seconds.
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

namespace {

// A "Name:   123 kB" line of the process's status, in bytes; 0 when missing.
std::size_t status_bytes(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // stoull skips the spaces and stops at " kB", so "VmHWM:   123 kB" gives 123 × 1024 =
        // 125952.
        if (line.starts_with(name)) return std::stoull(line.substr(name.size())) * 1024;
    }
    return 0;
}

}  // namespace

std::size_t ChildProcess::peak_resident_bytes() const { return status_bytes(pid_, "VmHWM:"); }

std::size_t ChildProcess::resident_bytes() const { return status_bytes(pid_, "VmRSS:"); }

XServer::XServer(bool composite) {
    int fds[2];
    // If the pipe fails, no server starts and display_ stays null, so ok() is false.
    if (::pipe(fds) != 0) return;
    // Xvfb writes its chosen display number and a newline to the -displayfd descriptor when it is
    // ready to take connections. The pipe's write end is inherited through fork and exec.
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp", "+extension", "GLX"};
    if (composite) {
        argv.push_back("+extension");
        argv.push_back("Composite");
    }
    // The server runs with an empty environment.
    server_.emplace(argv, std::map<std::string, std::string>{});
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    // A pipe that carries "42\n" gives the name ":42".
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
}

XServer::~XServer() {
    if (display_) XCloseDisplay(display_);
}

namespace {

std::optional<pid_t> window_pid(Display* d, Window w) {
    // With only_if_exists set, the call gives None when no client has interned the atom; then no
    // window can carry it.
    const Atom property = XInternAtom(d, "_NET_WM_PID", True);
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<pid_t> pid;
    // Xlib hands back format-32 property data as an array of long, so the one item is read as
    // unsigned long.
    if (data && type == XA_CARDINAL && format == 32 && count == 1) pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

bool has_class(Display* d, Window w, const std::string& wm_class) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    // Only the class part of WM_CLASS is compared, not the instance name.
    const bool match = hint.res_class && wm_class == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

}  // namespace

std::optional<Window> XServer::wait_for_window(const std::string& wm_class, std::chrono::milliseconds timeout,
                                               std::optional<pid_t> pid) {
    std::optional<Window> found;
    // Called repeatedly by wait_for. Each call lists the root's direct children, so only top-level
    // windows are seen. It also fills `seen` with what this call found, for the message shown when
    // the wait fails.
    const auto look = [&](std::string& seen) {
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        unsigned with_class = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
            // Once a window matches, `found` stops the scan. It also stays set, so later calls
            // return true at once.
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes{};
                if (!has_class(display_, children[i], wm_class)) continue;
                ++with_class;
                // A window only counts once it is viewable, that is mapped with all its ancestors
                // mapped, and, when `pid` is given, once its _NET_WM_PID equals it. A window
                // without the property never matches a given pid.
                if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
                    (!pid || window_pid(display_, children[i]) == pid)) {
                    found = children[i];
                }
            }
            if (children) XFree(children);
        }
        seen = std::to_string(count) + " top-level windows, " + std::to_string(with_class) + " of class " + wm_class +
               ", none mapped" + (pid ? " with _NET_WM_PID " + std::to_string(*pid) : std::string());
        return found.has_value();
    };
    if (!wait_for("a window of class " + wm_class, look, {std::max(timeout, wait_deadline())})) return std::nullopt;
    return found;
}

std::array<int, 2> XServer::window_origin(Window window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    // Translates the window's own (0, 0) into root coordinates. Without a window manager frame,
    // this is where its contents start on the screen.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

std::array<std::uint8_t, 3> XServer::pixel(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {0, 0, 0};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Red is taken from bits 16–23, green from 8–15 and blue from 0–7. A failed read gives black.
    return {std::uint8_t((p >> 16) & 0xFF), std::uint8_t((p >> 8) & 0xFF), std::uint8_t(p & 0xFF)};
}

RgbaImage XServer::screenshot() {
    return screenshot(0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)));
}

RgbaImage XServer::screenshot(int x0, int y0, int w, int h) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    // On a failed XGetImage, this image is returned at the requested size exactly as constructed.
    RgbaImage out{std::uint32_t(w), std::uint32_t(h)};
    if (!image) return out;
    // The fast path reads bytes straight from memory when each pixel is 32 bits, least significant
    // byte first, with red, green and blue in the low three bytes. Any other format goes through
    // XGetPixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by bytes_per_line, which may include padding past w × 4 bytes.
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + std::ptrdiff_t(y) * image->bytes_per_line;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* o = out.at(std::uint32_t(x), std::uint32_t(y));
            if (direct) {  // B, G, R, X bytes
                o[0] = row[x * 4 + 2];
                o[1] = row[x * 4 + 1];
                o[2] = row[x * 4];
            } else {
                const unsigned long p = XGetPixel(image, x, y);
                o[0] = std::uint8_t((p >> 16) & 0xFF);
                o[1] = std::uint8_t((p >> 8) & 0xFF);
                o[2] = std::uint8_t(p & 0xFF);
            }
            // The screen has no alpha, so every pixel is opaque.
            o[3] = 255;
        }
    }
    XDestroyImage(image);
    return out;
}

void XServer::request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask with propagation off delivers the message to the client that created the
    // window. XFlush sends it now, since nothing here waits for a reply.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XServer::watch_window_creation() {
    // SubstructureNotify on the root reports a CreateNotify for each new top-level window.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // Discarding the queued events means only windows created after this call are reported.
    XSync(display_, True);
}

bool XServer::window_created() {
    // The round trip brings every event the server generated before this call into the queue.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // Other events are consumed and dropped. The scan stops at the first creation, so later
        // events stay queued for the next call.
        if (event.type == CreateNotify) return true;
    }
    return false;
}

std::map<std::string, std::string> program_environment(const std::string& display, const std::filesystem::path& dir) {
    // The environment is built from scratch rather than inherited. Only the three sanitizer
    // variables below pass through from the test's own environment.
    std::map<std::string, std::string> env = {{"DISPLAY", display},
                                              {"HOME", (dir / "home").string()},
                                              {"XDG_DATA_HOME", (dir / "data").string()},
                                              {"XDG_CONFIG_HOME", (dir / "config").string()},
                                              {"PATH", "/usr/bin:/bin"}};
    for (const char* var : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(var)) env[var] = value;
    }
    return env;
}

bool launch_program(XServer& x, const std::string& exe, const std::filesystem::path& board,
                    const std::filesystem::path& dir, std::unique_ptr<ChildProcess>& app, Window& window,
                    std::array<int, 2>& origin, const std::map<std::string, std::string>& extra_env) {
    std::map<std::string, std::string> env = program_environment(x.display_name(), dir);
    // Entries in extra_env replace defaults with the same key.
    for (const auto& [key, value] : extra_env) env[key] = value;
    // `app` is set even when no window appears, so the caller can still check its exit code or
    // stderr.txt.
    app = std::make_unique<ChildProcess>(std::vector<std::string>{exe, board.string()}, env, dir / "stderr.txt");
    // Any viewable window of this class matches; its pid is not checked.
    const std::optional<Window> shown = x.wait_for_window("plumedeck", wait_deadline());
    if (!shown) return false;
    window = *shown;
    origin = x.window_origin(window);
    return true;
}

std::optional<std::array<int, 2>> first_widget_on_the_left(const RgbaImage& screen, Widget kind) {
    // Pixels are row-major with four bytes each, so (x, y) starts at byte (y × width + x) × 4.
    auto at = [&](int x, int y) { return &screen.pixels[(std::size_t(y) * screen.width + std::size_t(x)) * 4]; };
    auto title_bar = [&](int x, int y) {
        const std::uint8_t* p = at(x, y);
        // The bytes are promoted to int before subtracting, so abs sees signed differences. Each
        // channel must be within 4 of the fixed title-bar colour.
        return std::abs(p[0] - 41) <= 4 && std::abs(p[1] - 74) <= 4 && std::abs(p[2] - 122) <= 4;
    };
    auto matches = [&](const std::uint8_t* p) {
        if (kind == Widget::Button) return p[2] >= 90 && p[2] - p[0] >= 50;
        return p[2] >= 60 && p[2] <= 88 && p[2] - p[0] >= 30 && p[1] - p[0] >= 10;
    };
    for (int y = 0; y < int(screen.height); ++y) {
        int run = 0;
        for (int x = 0; x < int(screen.width); ++x) {
            // Counts the run of title-bar pixels on the current row; any other pixel resets it.
            run = title_bar(x, y) ? run + 1 : 0;
            if (run < 100) continue;
            // When the run reaches 100 at x = 349, left is 349 − 99 = 250, and the column searched
            // is 262.
            const int left = x - run + 1;
            // The search starts 20 rows below the title-bar row and goes down the column at left +
            // 12. The returned point is 8 pixels further right and 6 rows below the first matching
            // pixel.
            for (int wy = y + 20; wy < int(screen.height); ++wy) {
                if (matches(at(left + 12, wy))) return std::array<int, 2>{left + 20, wy + 6};
            }
            // Only the first title bar found is searched. If its column holds no widget colour,
            // the search gives up rather than trying another row.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<int> run_xdotool(const XServer& x, const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), "/usr/bin/xdotool");
    // xdotool sees only DISPLAY. If it is still running when the wait ends, the destructor kills
    // and reaps it.
    ChildProcess tool(argv, {{"DISPLAY", x.display_name()}});
    return tool.wait_for_exit(wait_deadline());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
    // The timeout is scaled first and then raised to at least wait_deadline().
    return bool(wait_for("the state the test waits for", done, {std::max(scaled(timeout), wait_deadline()), interval}));
}

}  // namespace plume::testing
