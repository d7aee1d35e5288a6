#include "platform/folder_picker.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

namespace plume {
namespace {

// GTK is process-wide; this records whether this picker has tried to start it.
struct GtkStart {
    bool tried = false;
    bool ready = false;
};

bool ensure_gtk(GtkStart& start) {
    if (start.tried) return start.ready;
    start.tried = true;
    // GTK would otherwise switch the process to the user's locale, and with it the
    // decimal separator of every number the program formats.
    gtk_disable_setlocale();
    start.ready = gtk_init_check(nullptr, nullptr);
    if (!start.ready) {
        std::fprintf(stderr, "plumedeck: the folder picker needs GTK, which could not start (no display?)\n");
    }
    return start.ready;
}

// Lets GTK finish what closing the dialog left pending (unmapping its window).
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::optional<std::filesystem::path> run_picker(const FolderPickRequest& request) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (request.start && !request.start->empty()) {
        // A folder that does not exist yet (exports/ before the first export) opens
        // the dialog in its nearest existing parent.
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::absolute(*request.start, ec);
        while (!std::filesystem::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    }
    std::optional<std::filesystem::path> picked;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            picked = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(chooser);
    drain_gtk_events();
    return picked;
}

}  // namespace

FolderPicker native_folder_picker() {
    auto start = std::make_shared<GtkStart>();
    return [start](const FolderPickRequest& request) -> std::optional<std::filesystem::path> {
        if (!ensure_gtk(*start)) return std::nullopt;
        return run_picker(request);
    };
}

}  // namespace plume
