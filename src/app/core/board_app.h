#pragma once
// BoardApp: everything the program knows while it runs. It lives on the UI thread, is
// reached by exclusive reference during a frame only, and owns all of its fields.
// Background jobs get copies and a sender of one of the channels, never BoardApp.

#include <cstddef>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/canvas/gesture.h"
#include "app/canvas/painter_cache.h"
#include "app/canvas/painter_text.h"
#include "app/core/board_writer.h"
#include "app/edit/import_batch.h"
#include "app/jobs/background_job.h"
#include "app/jobs/texture_state.h"
#include "app/jobs/view_images.h"
#include "app/organize/search.h"
#include "base/channel.h"
#include "board/board_folder.h"
#include "board/records.h"
#include "export/export_job.h"
#include "app/jobs/palette_job.h"
#include "app/watch/watch_files.h"
#include "library/find_more.h"
#include "library/similar_images.h"
#include "library/thumbnail_job.h"
#include "base/clock.h"
#include "base/geometry.h"
#include "base/thread_priority.h"
#include "platform/clipboard.h"
#include "platform/folder_picker.h"
#include "platform/open_url.h"

namespace plume {

// The ids of the selected items, in no order of their own: commands walk the item
// list and take the items whose id is here, so results follow the stacking order.
using Selection = std::unordered_set<std::uint64_t>;

// The one transient status line: only the newest exists.
struct StatusMessage {
    std::string text;
    MonoTime set_at;
};

// The edited item's content from before its edit, compared when the edit ends: a
// Note's text and colour, or a Frame's title.
struct NoteEditState {
    std::variant<kind::Note, kind::Frame> before;
};

struct RadialMenuState {
    bool open = false;
    ScreenPoint center;
};

// A save that failed: of which board folder, why and when.
struct SaveFailure {
    std::filesystem::path folder;
    std::string error;
    MonoTime at;
};

// What a close left unsaved, for the program's last words and its exit code.
struct UnsavedClose {
    std::filesystem::path folder;
    std::string reason;
    bool save_failed = false;  // the close's save failed; else the board was not to be saved
};

// A file of the watched folder whose size is being watched until it stops changing.
struct WatchCandidate {
    std::uint64_t size = 0;
    MonoTime first_seen;         // when this size and modification time were first listed
    std::int64_t modified = 0;   // the file's last modification time then
    bool cut_short = false;      // read at this size and time, and its data ended early
};

// The note or frame-title editor.
struct TextEditState {
    std::optional<std::uint64_t> editing_item;  // the Note or Frame in the editor
    std::optional<NoteEditState> note_edit;     // its content from before the edit; none when just created
    bool focus_editor = false;                  // one-shot: give the editor the keyboard focus
    // With focus_editor set in the canvas pass: the index of the frame's event after the
    // one that asked for the editor. The editor takes the frame's typing from there on.
    std::size_t editor_events_from = 0;
    std::optional<ScreenRect> editor_rect;      // the editor's area in the last frame
};

// The Export PNG window and the export job it starts.
struct ExportWindowState {
    bool export_open = false;
    bool exporting = false;  // a job runs and its reply has not been taken in
    JobChannel<ExportResult> export_channel;
    // Asks the running export to stop (a termination signal does not wait for it).
    std::function<void()> cancel_export;
};

// What the open folder dialog was asked for: where its answer goes.
enum class FolderDialogPurpose { BoardFolder, WatchFolder, ExportFolder };

// The native folder dialog, one at a time. It stays open while the frames go on; the
// frame that sees its answer hands the folder on (folder_dialog.h).
struct FolderDialogState {
    std::unique_ptr<FolderPicker> picker;            // none: every pick counts as cancelled
    std::optional<FolderDialogPurpose> open_for;     // present while a dialog is open
    std::uint64_t opened_in_generation = 0;          // the board generation it was opened in
};

struct BoardsWindowState {
    bool boards_open = false;
    std::string new_board_name;
    std::string watch_path_input;
    std::vector<std::filesystem::path> recent_boards;  // loaded when the window opens
};

// A request that a single-line text input take the keyboard focus. It stands until a
// frame draws the input holding the focus (a window's first frame may not show it).
// In the frame the canvas pass asked for it, `typing_from` is the index of the frame's
// event after the one that asked: the input takes the frame's typing from there on. In
// every later frame it is 0, and all of the frame's typing is the input's.
struct TextInputFocusRequest {
    bool asked = false;
    std::size_t typing_from = 0;
};

struct TagsWindowState {
    bool tags_open = false;
    std::string new_tag_text;
    TextInputFocusRequest focus_tag_input;
};

struct SearchBarState {
    std::optional<std::string> search_query;  // present while the bar is shown
    TextInputFocusRequest focus_search;
    DimmingTest dimming;                      // the painter's test, with the last query's words
    LowerCaseTexts lowered_texts;             // the bar's hits: non-ASCII texts lower-cased once
};

// The watched folder's polling, and the jobs that list it and take its files in.
struct WatchState {
    std::optional<std::string> watch_error;  // the last failure to list the folder
    MonoTime last_watch_poll;
    std::map<std::string, WatchCandidate> watch_candidates;  // by file name as the system has it

    // The watch and board the jobs below work for; replies for another are dropped.
    std::uint64_t jobs_generation = 0;
    std::optional<std::filesystem::path> jobs_folder;
    bool listing = false;    // a listing job has not replied yet
    bool importing = false;  // an import job has not replied yet
    JobChannel<WatchListingReply> listing_channel;
    JobChannel<WatchImportReply> import_channel;
    std::vector<WatchImportRequest> queued;     // for the next import job, in order
    std::unordered_set<std::string> in_hand;    // queued or being imported
    // The first `seen_indexed` names of the watch's `seen`, as a set, so a listing of
    // thousands of names costs no list search; it belongs to the jobs' watch too.
    std::unordered_set<std::string> seen_set;
    std::size_t seen_indexed = 0;
    // Files handled (or already there) whose names are not valid UTF-8: board.json
    // cannot hold them in `seen`, so they are remembered here while the watch runs.
    std::unordered_set<std::string> seen_unnameable;
};

// An import asked for and not started yet, since another runs: the board point it
// was asked for at, the files and whether the status lists those that cannot be read.
struct PendingImport {
    Vec2 at;
    std::vector<std::filesystem::path> paths;
    bool report_unread = true;
    // A paste: the clipboard is read first (its picture, else the files its text names,
    // or the text the paste came with); `paths` is unused.
    bool paste = false;
    std::optional<std::string> pasted_text;
};

// A view texture being uploaded: its key and the size of its level 0.
struct ViewUpload {
    std::string key;
    PixelSize full;
};

// The memory the canvas's view textures may take. Each frame that paints counts as
// one; after painting, textures not drawn for the longest time are let go until the
// rest fits, and those drawn in the frame never are. When what is drawn takes more
// than the budget on its own, views drawn at a larger level than their screen needs
// are made again at that level.
struct ViewTextureBudget {
    std::uint64_t bytes = default_view_texture_budget();
    std::uint64_t frame = 0;   // raised by every frame's intake of view replies
    std::uint64_t in_use = 0;  // the bytes of the loaded views after the last frame's painting
    bool over = false;         // what that frame drew took more than `bytes` on its own
};

struct BoardApp {
    Board board;
    std::filesystem::path board_dir;  // as given at start or by the Boards window
    // How `board` came out of its folder. A board.json that exists but could not be
    // read or parsed is never saved over, and its images are never pruned.
    LoadOutcome board_load = LoadOutcome::Missing;
    std::string board_load_error;
    std::uint64_t generation = 0;               // raised at every board switch
    LiveGeneration live_generation;             // `generation`, as the jobs read it
    JobsInHand jobs_in_hand;                    // jobs started whose replies are not taken in yet
    std::optional<MonoTime> dirty_since;        // time of the FIRST change since the last save
    // The open board's lock, taken before it is loaded. A board whose lock another
    // window holds, or whose lock cannot be taken, is never saved nor pruned either.
    BoardLock board_lock;
    // board.json's bytes as this window loaded them (none: there was no file), kept
    // while the lock keeps this window out: the lock is taken later only while the
    // file is still exactly that.
    std::optional<std::string> board_loaded_text;
    std::optional<MonoTime> lock_tried_at;     // the last attempt to take a lock that kept this window out
    // board.json changed on disk while the lock kept this window out: another window
    // saved, so this one never may. Not tried again until another board is opened.
    bool board_changed_elsewhere = false;
    std::optional<std::string> folder_unwritable;  // why the folder cannot be written, found on opening
    std::optional<SaveFailure> save_failure;    // the last save's, until one succeeds
    BoardWriter board_writer;                   // the autosave's write in flight
    std::optional<MonoTime> writing_dirty_since;  // the unsaved mark that write took over
    // The failed close save's error while the window stays open after it; the next
    // close request quits.
    std::optional<std::string> close_refused;
    // A close was asked for and waits for the user's work under way (an export, an
    // import) to be taken in; `close_signalled`: it came from a termination signal.
    bool close_pending = false;
    bool close_signalled = false;
    // A board to open once the imports of the open board under way are taken in.
    std::optional<std::filesystem::path> switch_pending;
    // When to give freed memory back to the system again after a board switch: the
    // board left's textures, uploads and late replies go over the next frames.
    std::vector<MonoTime> memory_trims;
    bool quitting = false;                      // the window closes after this frame
    std::optional<UnsavedClose> unsaved_close;  // what the closing frame left unsaved
    std::optional<RepaintHandle> repaint;       // the running frame's, so a new status is drawn at once

    Selection selection;
    std::vector<std::vector<Item>> undo_stack;  // item-list snapshots, oldest first, at most 200
    std::vector<std::vector<Item>> redo_stack;
    std::optional<StatusMessage> status;

    // The canvas.
    Gesture gesture;
    std::vector<SnapGuide> snap_guides;
    std::optional<std::uint64_t> crop_item;     // the Image whose crop is edited (crop mode)
    bool color_picker = false;
    bool show_help = false;
    bool window_level_applied = false;

    // Background jobs' replies and what they fill.
    JobChannel<ViewImageReply> view_image_channel;
    JobChannel<PaletteReply> palette_channel;
    JobChannel<LibraryScanReply> library_channel;
    JobChannel<ThumbnailReply> thumbnail_channel;
    TextureStateMap view_textures;  // by view_texture_key
    std::unordered_map<std::string, RgbaImage> view_images;       // picker copies, by file name
    std::unordered_map<std::uint64_t, ViewUpload> view_uploads;  // view textures being uploaded, by ticket
    ViewTextureBudget view_budget;  // what the canvas's view textures may take
    std::unordered_map<std::string, TextureState> thumbnails;     // by image path text
    TextHeightCache text_heights;  // the painter's note-text measurements (measurements only)
    PainterCache painter_cache;    // the painter's per-item lookups, checked against each item
    std::shared_ptr<DecodeSlots> decode_slots =  // shared by every view job
        std::make_shared<DecodeSlots>(std::ptrdiff_t(background_cores()));

    // The windows and tools around the canvas, each with its own state.
    TextEditState text_edit;
    RadialMenuState radial_menu;
    std::optional<FindMore> find_more;          // present while the Find more window is open
    SearchBarState search_bar;
    TagsWindowState tags_window;
    ExportWindowState export_window;
    BoardsWindowState boards_window;
    FolderDialogState folder_dialog;
    WatchState watch;

    // Imports of dropped and pasted files: one job at a time, the others waiting.
    JobChannel<ImportReply> import_channel;
    JobChannel<ImportReply> paste_channel;
    std::deque<PendingImport> import_queue;

    // The system clipboard; null when none can be opened. Shared with the paste's job.
    std::shared_ptr<const SystemClipboard> clipboard;
    std::optional<CancelToken> paste_cancel;  // stops the paste's read under way (Escape)
    UrlOpener open_url = open_url_in_browser;  // opens web addresses; tests record them instead
    Clock clock = system_clock();               // the monotonic clock; tests move their own

    // False when saving would overwrite a board.json that could not be loaded, one
    // another window has open or may have open (its lock cannot be taken), or one
    // another window has changed since this one loaded it.
    bool may_save() const {
        return plume::may_save(board_load) && !board_lock.keeps_out() && !board_changed_elsewhere;
    }
};

// Loads the board of `board_dir` and sets every field to its starting value; reads the
// clock once. Changes nothing in the toolkit.
BoardApp board_app_new(std::filesystem::path board_dir, Clock clock = system_clock());

// Loads the board of `folder` into `app`: gives back the lock of the board it held,
// takes the new board's lock, then the board, how it loaded, the folder and the help
// overlay (shown for an empty board); a board that will not be saved says so in the
// status line. Resets nothing else.
void take_over_board(BoardApp& app, std::filesystem::path folder);

// Replaces the status line with `text`, timed from now, and asks for a frame to show it.
void set_status(BoardApp& app, std::string text);

// What the status line says, once the last message has had its time, for as long as
// work the user is waiting for is under way: a close or a board switch waiting for
// jobs ("Finishing the export…"), an export ("Exporting…"), a paste ("Pasting…").
std::optional<std::string> standing_status(const BoardApp& app);

// The unsaved-changes rule every change applies: the mark keeps the time of the first
// change since the last save.
void mark_changed(BoardApp& app);

// Why the open board is not saved: board.json was changed by another window, another
// window has it open, its lock file cannot be taken (the file and the system's
// reason), or its board.json could not be loaded (with the reason).
std::string unsaved_board_notice(const BoardApp& app);

// The same reason, short, for the line a close that drops changes writes.
std::string unsaved_board_reason(const BoardApp& app);

}  // namespace plume
