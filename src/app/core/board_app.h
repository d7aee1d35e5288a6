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
#include "app/canvas/painter_text.h"
#include "app/jobs/texture_state.h"
#include "app/jobs/view_images.h"
#include "base/channel.h"
#include "board/board_folder.h"
#include "board/records.h"
#include "export/export_job.h"
#include "app/jobs/palette_job.h"
#include "library/find_more.h"
#include "library/similar_images.h"
#include "library/thumbnail_job.h"
#include "base/clock.h"
#include "base/geometry.h"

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
    MonoTime first_seen;
};

struct BoardApp {
    std::optional<std::uint64_t> crop_item;     // the Image whose crop is edited (crop mode)
    std::optional<std::uint64_t> editing_item;  // the Note or Frame in the text editor
    Board board;
    // How `board` came out of its folder. A board.json that exists but could not be
    // read or parsed is never saved over, and its images are never pruned.
    LoadOutcome board_load = LoadOutcome::Missing;
    std::string board_load_error;
    // The open board's lock, taken before it is loaded. A board whose lock another
    // window holds is never saved nor pruned either.
    BoardLock board_lock;
    std::optional<SaveFailure> save_failure;    // the last save's, until one succeeds
    std::optional<RepaintHandle> repaint;       // the running frame's, so a new status is drawn at once

    Receiver<ViewImageReply> view_image_channel;
    Receiver<ExportResult> export_channel;
    Receiver<PaletteReply> palette_channel;
    Receiver<LibraryScanReply> library_channel;
    Receiver<ThumbnailReply> thumbnail_channel;

    std::optional<FindMore> find_more;          // present while the Find more window is open
    std::filesystem::path board_dir;            // as given at start or by the Boards window
    std::vector<std::vector<Item>> undo_stack;  // item-list snapshots, oldest first, at most 200
    std::vector<std::vector<Item>> redo_stack;
    std::string new_board_name;
    std::string new_tag_text;
    std::vector<SnapGuide> snap_guides;
    std::string watch_path_input;
    std::vector<std::filesystem::path> recent_boards;
    std::optional<StatusMessage> status;
    std::optional<std::string> search_query;    // present while the search bar is shown
    std::optional<std::string> watch_error;
    std::optional<NoteEditState> note_edit;
    MonoTime last_watch_poll;
    std::optional<MonoTime> dirty_since;        // time of the FIRST change since the last save
    Gesture gesture;
    std::unordered_map<std::string, TextureState> view_textures;  // by view_texture_key
    Selection selection;
    std::unordered_map<std::string, RgbaImage> view_images;       // picker copies, by file name
    TextHeightCache text_heights;  // the painter's note-text measurements (measurements only)
    std::unordered_map<std::string, TextureState> thumbnails;     // by image path text
    std::map<std::string, WatchCandidate> watch_candidates;       // by file name
    std::uint64_t generation = 0;               // raised at every board switch
    std::optional<ScreenRect> editor_rect;      // the text editor's area in the last frame
    RadialMenuState radial_menu;
    bool color_picker = false;
    bool focus_editor = false;
    bool show_help = false;
    bool window_level_applied = false;
    bool export_open = false;
    bool exporting = false;
    bool boards_open = false;
    bool tags_open = false;
    bool focus_tag_input = false;
    bool focus_search = false;

    Clock clock = system_clock();               // the monotonic clock; tests move their own
    std::shared_ptr<DecodeSlots> decode_slots =  // shared by every view job
        std::make_shared<DecodeSlots>(DecodeSlots::machine_cores());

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
