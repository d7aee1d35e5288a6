#pragma once
// The folder dialog as the windows use it: a button asks for a folder and the frame
// goes on; the frame that sees the dialog's answer hands the folder to what asked for
// it (the per-frame update's folder dialog step). One dialog is open at a time.

#include <filesystem>
#include <optional>

#include "app/core/board_app.h"
#include "base/repaint.h"
#include "platform/folder_picker.h"

namespace plume {

// A folder the dialog gave, and what for.
struct PickedFolder {
    FolderDialogPurpose purpose = FolderDialogPurpose::BoardFolder;
    std::filesystem::path folder;
    bool same_board = true;  // no board was opened since the dialog was
};

// Opens the folder dialog for `purpose`. While one is open, nothing else opens: that
// one is brought to the front and keeps the purpose it was opened for.
void ask_for_folder(BoardApp& app, FolderDialogPurpose purpose, const FolderPickRequest& request,
                    const RepaintHandle& repaint);

// For every frame: while a dialog is open, lets it handle its events; in the frame it
// answers, the folder picked (none when it was cancelled).
std::optional<PickedFolder> take_folder_dialog_answer(BoardApp& app);

// Destroys the open dialog, if any; its answer never comes.
void close_folder_dialog(BoardApp& app);

}  // namespace plume
