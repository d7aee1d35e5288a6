#pragma once
// The native folder picker: a dialog with a title and an optional start folder that
// answers with the picked folder, or nothing when the user cancels. It does not hold
// the program up: the dialog is opened and left open, the frames go on while it shows
// (the window draws, the autosave runs, replies and termination signals are taken in),
// and each frame asks for its answer. One dialog is open at a time. The program holds
// the picker behind this interface so that tests can hand the windows a fake one.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/repaint.h"

namespace plume {

struct FolderPickRequest {
    std::string title;                               // the dialog's title, UTF-8
    std::optional<std::filesystem::path> start;      // the folder it opens in, if any
};

// How a dialog ended: the folder picked, or none when it was cancelled.
struct FolderPickAnswer {
    std::optional<std::filesystem::path> folder;
};

// Used on the UI thread only.
class FolderPicker {
public:
    // An open dialog goes with the picker, unanswered.
    virtual ~FolderPicker() = default;
    // Opens a dialog for `request` and gives true. False when one is open already (it
    // is brought to the front and keeps its own request) or when none can open (the
    // pick counts as cancelled). While it is open, the dialog handles its events in
    // the loop's wake-ups through `repaint` (a between-frames task), which draw no
    // frame, and asks for a frame once it has answered.
    virtual bool open(const FolderPickRequest& request, const RepaintHandle& repaint) = 0;
    // Called in every frame while a dialog is open: lets it handle what is pending,
    // and gives its answer in the frame that sees it closed; it is then gone.
    virtual std::optional<FolderPickAnswer> poll() = 0;
    // Destroys the open dialog, unanswered; nothing when none is open.
    virtual void close() = 0;
};

// GTK 3's native file chooser in folder mode, shown without a modal loop of its own:
// GTK's main context is run at each of the loop's wake-ups and in each frame, and
// while the dialog is open a small thread waits on the context's descriptors to wake
// the loop for them (its timers wake it by their time). A frame for every one of
// GTK's wake-ups would be too many: the chooser's own animations and folder monitors
// wake it up to 60 times a second. GTK is started the first time a dialog opens, not
// before, so a program that
// never picks a folder never opens GTK's display connection. When GTK cannot start
// (no display) every pick counts as cancelled, and the first one says why on
// standard error.
std::unique_ptr<FolderPicker> native_folder_picker();

}  // namespace plume
