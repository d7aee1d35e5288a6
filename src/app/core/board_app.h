#pragma once
// BoardApp: everything the program knows while it runs. It lives on the UI thread, is
// reached by exclusive reference during a frame only, and owns all of its fields.
// Background jobs get copies and a sender of one of the five channels, never BoardApp.

#include <cstdint>
#include <filesystem>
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
    std::optional<ScreenRect> editor_rect;      // the editor's area in the last frame
};

// The Export PNG window and the export job it starts.
struct ExportWindowState {
    bool export_open = false;
    bool exporting = false;  // a job runs and its reply has not been taken in
    Receiver<ExportResult> export_channel;
};

struct BoardsWindowState {
    bool boards_open = false;
    std::string new_board_name;
    std::string watch_path_input;
    std::vector<std::filesystem::path> recent_boards;  // loaded when the window opens
};

struct TagsWindowState {
    bool tags_open = false;
    std::string new_tag_text;
    bool focus_tag_input = false;  // one-shot
};

struct SearchBarState {
    std::optional<std::string> search_query;  // present while the bar is shown
    bool focus_search = false;                // one-shot
    DimmingTest dimming;                      // the painter's test, with the last query's words
    LowerCaseTexts lowered_texts;             // the bar's hits: non-ASCII texts lower-cased once
};

// The watched folder's polling, and the jobs that list it and take its files in.
struct WatchState {
    std::optional<std::string> watch_error;  // the last failure to list the folder
    MonoTime last_watch_poll;
    std::map<std::string, WatchCandidate> watch_candidates;  // by file name

    // The watch and board the jobs below work for; replies for another are dropped.
    std::uint64_t jobs_generation = 0;
    std::optional<std::filesystem::path> jobs_folder;
    bool listing = false;    // a listing job has not replied yet
    bool importing = false;  // an import job has not replied yet
    Receiver<WatchListingReply> listing_channel;
    Receiver<WatchImportReply> import_channel;
    std::vector<WatchImportRequest> queued;     // for the next import job, in order
    std::unordered_set<std::string> in_hand;    // queued or being imported
    // The first `seen_indexed` names of the watch's `seen`, as a set, so a listing of
    // thousands of names costs no list search; it belongs to the jobs' watch too.
    std::unordered_set<std::string> seen_set;
    std::size_t seen_indexed = 0;
};

struct BoardApp {
    Board board;
    std::filesystem::path board_dir;  // as given at start or by the Boards window
    // How `board` came out of its folder. A board.json that exists but could not be
    // read or parsed is never saved over, and its images are never pruned.
    LoadOutcome board_load = LoadOutcome::Missing;
    std::string board_load_error;
    std::uint64_t generation = 0;               // raised at every board switch
    std::optional<MonoTime> dirty_since;        // time of the FIRST change since the last save
    // The open board's lock, taken before it is loaded. A board whose lock another
    // window holds is never saved nor pruned either.
    BoardLock board_lock;
    std::optional<SaveFailure> save_failure;    // the last save's, until one succeeds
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
    Receiver<ViewImageReply> view_image_channel;
    Receiver<PaletteReply> palette_channel;
    Receiver<LibraryScanReply> library_channel;
    Receiver<ThumbnailReply> thumbnail_channel;
    TextureStateMap view_textures;  // by view_texture_key
    std::unordered_map<std::string, RgbaImage> view_images;       // picker copies, by file name
    std::unordered_map<std::uint64_t, std::string> view_uploads;  // view textures being uploaded: key by ticket
    std::unordered_map<std::string, TextureState> thumbnails;     // by image path text
    TextHeightCache text_heights;  // the painter's note-text measurements (measurements only)
    PainterCache painter_cache;    // the painter's per-item lookups, checked against each item
    std::shared_ptr<DecodeSlots> decode_slots =  // shared by every view job
        std::make_shared<DecodeSlots>(DecodeSlots::machine_cores());

    // The windows and tools around the canvas, each with its own state.
    TextEditState text_edit;
    RadialMenuState radial_menu;
    std::optional<FindMore> find_more;          // present while the Find more window is open
    SearchBarState search_bar;
    TagsWindowState tags_window;
    ExportWindowState export_window;
    BoardsWindowState boards_window;
    WatchState watch;

    std::unique_ptr<SystemClipboard> clipboard;  // the system clipboard; null when none can be opened
    FolderPicker folder_picker;  // the native folder picker; empty: every pick counts as cancelled
    UrlOpener open_url = open_url_in_browser;  // opens web addresses; tests record them instead
    Clock clock = system_clock();               // the monotonic clock; tests move their own

    // False when saving would overwrite a board.json that could not be loaded, or one
    // another window has open.
    bool may_save() const { return plume::may_save(board_load) && !board_lock.held_elsewhere(); }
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

// The unsaved-changes rule every change applies: the mark keeps the time of the first
// change since the last save.
void mark_changed(BoardApp& app);

// Why the open board is not saved: another window has it open, or its board.json
// could not be loaded.
std::string unsaved_board_notice(const BoardApp& app);

}  // namespace plume
