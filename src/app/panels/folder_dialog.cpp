/*
 * Keeps at most one folder dialog purpose per BoardApp. ask_for_folder records the purpose and the
 * board generation when the picker opens, take_folder_dialog_answer polls each frame until an
 * answer arrives, and close_folder_dialog forgets the purpose.
 */
#include "app/panels/folder_dialog.h"

#include <utility>

namespace plume {

void ask_for_folder(BoardApp& app, FolderDialogPurpose purpose, const FolderPickRequest& request,
                    const RepaintHandle& repaint) {
    FolderDialogState& state = app.folder_dialog;
    // With no picker, or when open() returns false, nothing is recorded.
    if (!state.picker || !state.picker->open(request, repaint)) return;
    state.open_for = purpose;
    state.opened_in_generation = app.generation;
}

std::optional<PickedFolder> take_folder_dialog_answer(BoardApp& app) {
    FolderDialogState& state = app.folder_dialog;
    if (!state.open_for || !state.picker) return std::nullopt;
    std::optional<FolderPickAnswer> answer = state.picker->poll();
    if (!answer) return std::nullopt;
    // The purpose is cleared before the cancel check, so a cancelled dialog also ends the request.
    const FolderDialogPurpose purpose = *std::exchange(state.open_for, std::nullopt);
    if (!answer->folder) return std::nullopt;
    // same_board is false once app.generation moved on while the dialog was open.
    return PickedFolder{purpose, std::move(*answer->folder), state.opened_in_generation == app.generation};
}

void close_folder_dialog(BoardApp& app) {
    FolderDialogState& state = app.folder_dialog;
    if (!state.open_for) return;
    state.open_for.reset();
    if (state.picker) state.picker->close();
}

}  // namespace plume
