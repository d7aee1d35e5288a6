#pragma once
// The native folder picker: a modal dialog with a title and an optional start folder
// that returns the picked folder, or nothing when the user cancels. The program holds
// it as a plain function so that tests can hand the windows a fake one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace plume {

struct FolderPickRequest {
    std::string title;                               // the dialog's title, UTF-8
    std::optional<std::filesystem::path> start;      // the folder it opens in, if any
};

// Runs on the UI thread and returns when the dialog is closed.
using FolderPicker = std::function<std::optional<std::filesystem::path>(const FolderPickRequest&)>;

// GTK 3's native file chooser in folder mode. GTK is started the first time a picker
// opens, not before, so a program that never picks a folder never opens GTK's display
// connection. When GTK cannot start (no display) every pick counts as cancelled, and
// the first one says why on standard error.
FolderPicker native_folder_picker();

}  // namespace plume
