#include "platform/folder_picker.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace plume {
namespace {

// GTK is loaded when a picker first opens, not linked in: its sixty-odd libraries
// would be loaded at every start of the program, though most sessions never pick a
// folder. Its headers give the functions' types; the functions come from the library.
struct GtkCalls {
    decltype(&gtk_disable_setlocale) disable_setlocale = nullptr;
    decltype(&gtk_init_check) init_check = nullptr;
    decltype(&gtk_file_chooser_native_new) chooser_native_new = nullptr;
    decltype(&gtk_native_dialog_set_modal) dialog_set_modal = nullptr;
    decltype(&gtk_native_dialog_show) dialog_show = nullptr;
    decltype(&gtk_native_dialog_destroy) dialog_destroy = nullptr;
    decltype(&gtk_file_chooser_set_current_folder) set_current_folder = nullptr;
    decltype(&gtk_file_chooser_get_filename) get_filename = nullptr;
    decltype(&gtk_window_list_toplevels) list_toplevels = nullptr;
    decltype(&gtk_window_get_title) window_title = nullptr;
    decltype(&gtk_widget_get_visible) widget_visible = nullptr;
    decltype(&gtk_window_present) window_present = nullptr;
    decltype(&g_list_free) list_free = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_signal_connect_data) signal_connect = nullptr;
    decltype(&g_main_context_default) context_default = nullptr;
    decltype(&g_main_context_acquire) context_acquire = nullptr;
    decltype(&g_main_context_prepare) context_prepare = nullptr;
    decltype(&g_main_context_query) context_query = nullptr;
    decltype(&g_main_context_check) context_check = nullptr;
    decltype(&g_main_context_dispatch) context_dispatch = nullptr;
};

// The library's calls, or the reason it could not be loaded. GTK cannot be unloaded,
// so the library stays for the life of the process.
Result<GtkCalls> load_gtk() {
    void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return Error{why ? why : "libgtk-3.so.0 not found"};
    }
    GtkCalls calls;
    std::string missing;
    const auto find = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
        if (!call) missing += missing.empty() ? name : std::string(", ") + name;
    };
    find(calls.disable_setlocale, "gtk_disable_setlocale");
    find(calls.init_check, "gtk_init_check");
    find(calls.chooser_native_new, "gtk_file_chooser_native_new");
    find(calls.dialog_set_modal, "gtk_native_dialog_set_modal");
    find(calls.dialog_show, "gtk_native_dialog_show");
    find(calls.dialog_destroy, "gtk_native_dialog_destroy");
    find(calls.set_current_folder, "gtk_file_chooser_set_current_folder");
    find(calls.get_filename, "gtk_file_chooser_get_filename");
    find(calls.list_toplevels, "gtk_window_list_toplevels");
    find(calls.window_title, "gtk_window_get_title");
    find(calls.widget_visible, "gtk_widget_get_visible");
    find(calls.window_present, "gtk_window_present");
    find(calls.list_free, "g_list_free");
    find(calls.free, "g_free");
    find(calls.object_unref, "g_object_unref");
    find(calls.signal_connect, "g_signal_connect_data");
    find(calls.context_default, "g_main_context_default");
    find(calls.context_acquire, "g_main_context_acquire");
    find(calls.context_prepare, "g_main_context_prepare");
    find(calls.context_query, "g_main_context_query");
    find(calls.context_check, "g_main_context_check");
    find(calls.context_dispatch, "g_main_context_dispatch");
    if (!missing.empty()) return Error{"libgtk-3.so.0 lacks " + missing};
    return calls;
}

// GTK is process-wide; this records whether this picker has tried to start it.
struct GtkStart {
    bool tried = false;
    std::optional<GtkCalls> gtk;  // once loaded and started
};

const GtkCalls* ensure_gtk(GtkStart& start) {
    if (start.tried) return start.gtk ? &*start.gtk : nullptr;
    start.tried = true;
    Result<GtkCalls> loaded = load_gtk();
    if (!loaded) {
        std::fprintf(stderr, "plumedeck: the folder picker needs GTK 3, which could not be loaded: %s\n",
                     loaded.error().c_str());
        return nullptr;
    }
    // GTK would otherwise switch the process to the user's locale, and with it the
    // decimal separator of every number the program formats.
    loaded->disable_setlocale();
    if (!loaded->init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "plumedeck: the folder picker needs GTK, which could not start (no display?)\n");
        return nullptr;
    }
    // The UI thread owns GTK's main context from here on. GLib wakes a context that
    // another thread may be polling, not one nobody holds: work GTK finishes on its
    // own threads (listing a folder) then writes to the context's wake-up descriptor,
    // which the watcher below waits on.
    if (!loaded->context_acquire(loaded->context_default())) {
        std::fprintf(stderr, "plumedeck: the folder picker could not take GTK's main context\n");
        return nullptr;
    }
    start.gtk = *loaded;
    return &*start.gtk;
}

// What GTK's main context waits for once nothing is ready: descriptors, and a time
// in milliseconds (-1: none).
struct ContextWait {
    std::vector<pollfd> fds;
    int timeout_ms = -1;
};

// Runs what GTK's main context has ready, without blocking, as one turn of GLib's own
// loop would (prepare, query, poll, check, dispatch) but with a poll that does not
// wait; again until nothing is ready. Sources that stay ready for ever leave the rest
// for the next frame, which is then due at once.
ContextWait run_pending(const GtkCalls& gtk) {
    constexpr int kMostRounds = 100;
    GMainContext* context = gtk.context_default();
    std::vector<GPollFD> fds(8);
    std::vector<pollfd> polled;
    for (int round = 0; round < kMostRounds; ++round) {
        gint priority = 0;
        gtk.context_prepare(context, &priority);
        gint timeout = -1;
        gint count = 0;
        while ((count = gtk.context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) > gint(fds.size())) {
            fds.resize(std::size_t(count));
        }
        polled.resize(std::size_t(count));
        for (gint i = 0; i < count; ++i) polled[std::size_t(i)] = {fds[std::size_t(i)].fd, short(fds[std::size_t(i)].events), 0};
        if (count > 0) (void)::poll(polled.data(), nfds_t(count), 0);
        for (gint i = 0; i < count; ++i) fds[std::size_t(i)].revents = gushort(polled[std::size_t(i)].revents);
        if (!gtk.context_check(context, priority, fds.data(), count)) {
            for (pollfd& fd : polled) fd.revents = 0;
            return ContextWait{std::move(polled), timeout};
        }
        gtk.context_dispatch(context);
    }
    return ContextWait{{}, 0};
}

// While a dialog is open the program's loop sleeps in the window library, which knows
// nothing of GTK's descriptors. This thread waits on them in its place and wakes the
// loop when one is ready; the loop's between-frames task then runs the context and
// hands over what to wait on next. It waits on each set it is handed once: a
// descriptor stays ready until the context reads it, and a set that has woken the
// loop is not polled again.
class ContextWatcher {
public:
    explicit ContextWatcher(RepaintHandle repaint)
        : repaint_(std::move(repaint)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ContextWatcher() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        nudge();
        if (thread_.joinable()) thread_.join();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }
    ContextWatcher(const ContextWatcher&) = delete;
    ContextWatcher& operator=(const ContextWatcher&) = delete;

    // False when the thread could not start; the loop then wakes by time alone.
    bool running() const { return thread_.joinable(); }

    // Replaces what the thread waits on.
    void watch(std::vector<pollfd> fds) {
        {
            std::lock_guard lock(mutex_);
            fds_ = std::move(fds);
            ++set_;
        }
        nudge();
    }

private:
    void nudge() {
        if (wake_fd_ < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);  // a full counter is already a nudge
    }

    void run() {
        std::uint64_t reported = 0;  // the set that last asked for a frame
        std::vector<pollfd> fds;
        for (;;) {
            std::uint64_t set = 0;
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                fds = fds_;
                set = set_;
            }
            // The nudge descriptor goes first: a set that has asked for its frame is
            // left out, and then only a nudge wakes the thread.
            fds.insert(fds.begin(), pollfd{wake_fd_, POLLIN, 0});
            const nfds_t count = set == reported ? 1 : nfds_t(fds.size());
            if (::poll(fds.data(), count, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0) {
                std::uint64_t nudges = 0;
                (void)!::read(wake_fd_, &nudges, sizeof nudges);
                continue;
            }
            reported = set;
            repaint_.wake();
        }
    }

    RepaintHandle repaint_;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::vector<pollfd> fds_;  // GTK's descriptors, as the last frame handed them over
    std::uint64_t set_ = 0;    // raised with every hand-over
    bool stop_ = false;
    std::thread thread_;
};

// The native chooser is a GtkNativeDialog and implements GtkFileChooser; GObject's
// casts give the same pointer (their checked forms would need GTK linked in).
GtkNativeDialog* as_dialog(GtkFileChooserNative* chooser) { return reinterpret_cast<GtkNativeDialog*>(chooser); }
GtkFileChooser* as_chooser(GtkFileChooserNative* chooser) { return reinterpret_cast<GtkFileChooser*>(chooser); }

// A dialog on the screen.
struct OpenDialog {
    GtkFileChooserNative* chooser = nullptr;
    std::string title;
    std::optional<int> response;  // set by the dialog's response signal
    RepaintHandle repaint;
    std::unique_ptr<ContextWatcher> watcher;
    std::optional<std::uint64_t> task;  // the loop's between-frames task that runs GTK
};

void on_response(GtkNativeDialog*, gint response, gpointer data) { static_cast<OpenDialog*>(data)->response = response; }

class NativeFolderPicker final : public FolderPicker {
public:
    ~NativeFolderPicker() override { close(); }

    bool open(const FolderPickRequest& request, const RepaintHandle& repaint) override {
        if (dialog_) {
            bring_to_front();
            return false;
        }
        const GtkCalls* gtk = ensure_gtk(start_);
        if (!gtk) return false;
        auto dialog =
            std::make_unique<OpenDialog>(OpenDialog{nullptr, request.title, std::nullopt, repaint, nullptr, std::nullopt});
        dialog->chooser = gtk->chooser_native_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Select", "_Cancel");
        // Not modal: the program's window goes on taking input while it shows.
        gtk->dialog_set_modal(as_dialog(dialog->chooser), FALSE);
        if (request.start && !request.start->empty()) {
            // A folder that does not exist yet (exports/ before the first export) opens
            // the dialog in its nearest existing parent.
            std::error_code ec;
            std::filesystem::path folder = std::filesystem::absolute(*request.start, ec);
            while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
            gtk->set_current_folder(as_chooser(dialog->chooser), folder.c_str());
        }
        gtk->signal_connect(dialog->chooser, "response", reinterpret_cast<GCallback>(&on_response), dialog.get(), nullptr,
                            GConnectFlags(0));
        dialog->watcher = std::make_unique<ContextWatcher>(repaint);
        gtk->dialog_show(as_dialog(dialog->chooser));
        dialog_ = std::move(dialog);
        // GTK runs whenever the loop wakes, between frames too: it wakes for GTK's
        // descriptors and timers, and a frame follows only when the dialog answers.
        dialog_->task = repaint.add_between_frames([this] { return turn(); });
        // The dialog maps once GTK's requests go out, in a turn of its context.
        (void)turn();
        return true;
    }

    std::optional<FolderPickAnswer> poll() override {
        if (!dialog_) return std::nullopt;
        if (!dialog_->response) (void)turn();  // the loop runs the task again before it sleeps
        if (!dialog_->response) return std::nullopt;
        FolderPickAnswer answer;
        if (*dialog_->response == GTK_RESPONSE_ACCEPT) {
            const GtkCalls& gtk = *start_.gtk;
            if (char* name = gtk.get_filename(as_chooser(dialog_->chooser))) {
                answer.folder = std::filesystem::path(name);
                gtk.free(name);
            }
        }
        close();
        return answer;
    }

    void close() override {
        if (!dialog_) return;
        const GtkCalls& gtk = *start_.gtk;
        if (dialog_->task) dialog_->repaint.remove_between_frames(*dialog_->task);
        dialog_->watcher.reset();
        // Hiding it this way emits no response.
        gtk.dialog_destroy(as_dialog(dialog_->chooser));
        gtk.object_unref(dialog_->chooser);
        // GTK sends what unmaps the window in a turn of its context.
        (void)run_pending(gtk);
        dialog_.reset();
    }

private:
    // Without the watcher's thread the open dialog is looked after this often.
    static constexpr int kUnwatchedInterval = 50;

    // The chooser's window is GTK's own; it is the visible top-level with its title.
    void bring_to_front() {
        const GtkCalls& gtk = *start_.gtk;
        GList* windows = gtk.list_toplevels();
        for (GList* at = windows; at; at = at->next) {
            auto* window = static_cast<GtkWindow*>(at->data);
            const char* title = gtk.window_title(window);
            if (title && title == dialog_->title && gtk.widget_visible(reinterpret_cast<GtkWidget*>(window))) {
                gtk.window_present(window);
            }
        }
        gtk.list_free(windows);
        (void)turn();  // sends the request
    }

    // Runs what GTK has pending and has the watcher wait for what comes next; the time
    // GTK's next timer is due, if any. A response seen here asks for the frame whose
    // poll() takes it.
    std::optional<MonoTime> turn() {
        ContextWait wait = run_pending(*start_.gtk);
        if (dialog_->response) {
            dialog_->repaint.request_repaint();
            return std::nullopt;
        }
        if (dialog_->watcher->running()) {
            dialog_->watcher->watch(std::move(wait.fds));
        } else if (wait.timeout_ms < 0) {
            wait.timeout_ms = kUnwatchedInterval;
        }
        if (wait.timeout_ms < 0) return std::nullopt;
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.timeout_ms);
    }

    GtkStart start_;
    std::unique_ptr<OpenDialog> dialog_;  // its address is the response signal's data
};

}  // namespace

std::unique_ptr<FolderPicker> native_folder_picker() { return std::make_unique<NativeFolderPicker>(); }

}  // namespace plume
