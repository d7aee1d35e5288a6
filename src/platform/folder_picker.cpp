#include "platform/folder_picker.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/result.h"

namespace plume {
namespace {

// GTK is loaded when a picker first opens, not linked in: its sixty-odd libraries
// would be loaded at every start of the program, though most sessions never pick a
// folder. Its headers give the functions' types; the functions come from the library.
struct GtkCalls {
    decltype(&gtk_disable_setlocale) disable_setlocale = nullptr;
    decltype(&gtk_init_check) init_check = nullptr;
    decltype(&gtk_events_pending) events_pending = nullptr;
    decltype(&gtk_main_iteration_do) main_iteration_do = nullptr;
    decltype(&gtk_file_chooser_native_new) chooser_native_new = nullptr;
    decltype(&gtk_native_dialog_set_modal) dialog_set_modal = nullptr;
    decltype(&gtk_native_dialog_run) dialog_run = nullptr;
    decltype(&gtk_file_chooser_set_current_folder) set_current_folder = nullptr;
    decltype(&gtk_file_chooser_get_filename) get_filename = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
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
    find(calls.events_pending, "gtk_events_pending");
    find(calls.main_iteration_do, "gtk_main_iteration_do");
    find(calls.chooser_native_new, "gtk_file_chooser_native_new");
    find(calls.dialog_set_modal, "gtk_native_dialog_set_modal");
    find(calls.dialog_run, "gtk_native_dialog_run");
    find(calls.set_current_folder, "gtk_file_chooser_set_current_folder");
    find(calls.get_filename, "gtk_file_chooser_get_filename");
    find(calls.free, "g_free");
    find(calls.object_unref, "g_object_unref");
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
    start.gtk = *loaded;
    return &*start.gtk;
}

// Lets GTK finish what closing the dialog left pending (unmapping its window).
void drain_gtk_events(const GtkCalls& gtk) {
    while (gtk.events_pending()) gtk.main_iteration_do(FALSE);
}

std::optional<std::filesystem::path> run_picker(const GtkCalls& gtk, const FolderPickRequest& request) {
    GtkFileChooserNative* chooser = gtk.chooser_native_new(request.title.c_str(), nullptr,
                                                           GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    // The native chooser is a GtkNativeDialog and implements GtkFileChooser; GObject's
    // casts give the same pointer (their checked forms would need GTK linked in).
    auto* dialog = reinterpret_cast<GtkNativeDialog*>(chooser);
    auto* file_chooser = reinterpret_cast<GtkFileChooser*>(chooser);
    gtk.dialog_set_modal(dialog, TRUE);
    if (request.start && !request.start->empty()) {
        // A folder that does not exist yet (exports/ before the first export) opens
        // the dialog in its nearest existing parent.
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::absolute(*request.start, ec);
        while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
        gtk.set_current_folder(file_chooser, folder.c_str());
    }
    std::optional<std::filesystem::path> picked;
    if (gtk.dialog_run(dialog) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk.get_filename(file_chooser)) {
            picked = std::filesystem::path(name);
            gtk.free(name);
        }
    }
    gtk.object_unref(chooser);
    drain_gtk_events(gtk);
    return picked;
}

}  // namespace

FolderPicker native_folder_picker() {
    auto start = std::make_shared<GtkStart>();
    return [start](const FolderPickRequest& request) -> std::optional<std::filesystem::path> {
        const GtkCalls* gtk = ensure_gtk(*start);
        if (!gtk) return std::nullopt;
        return run_picker(*gtk, request);
    };
}

}  // namespace plume
