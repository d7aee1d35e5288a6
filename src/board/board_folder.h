#pragma once
// A board folder: board.json (written through a temporary file and a rename), the
// content-addressed images/ store, and deletion of image files no item names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "board/records.h"

namespace plume {

// How a board came out of its folder. A board.json that exists but could not be read
// or parsed must never be saved over nor its images pruned: the file may hold the
// user's only copy of the board.
enum class LoadOutcome {
    Loaded,      // board.json was read and parsed
    Missing,     // no board.json yet: a new board, saving it is normal
    Unreadable,  // board.json exists but could not be read (permissions, a folder in the way)
    Unparsable,  // board.json was read but its text is not a board
};

// False when saving would overwrite a board.json the program could not load.
inline bool may_save(LoadOutcome outcome) { return outcome == LoadOutcome::Loaded || outcome == LoadOutcome::Missing; }

struct LoadedBoard {
    Board board;  // the default Board unless outcome is Loaded
    LoadOutcome outcome = LoadOutcome::Missing;
    std::string error;  // the read or parse error for Unreadable and Unparsable
    // board.json's bytes as read, for Loaded and Unparsable; none for a missing file.
    std::optional<std::string> text;
    bool may_save() const { return plume::may_save(outcome); }
};

// Reads <folder>/board.json. Never fails: a missing or unreadable file gives the
// default Board silently; an unparsable one also writes
// "plumedeck: could not parse {path}: {error}" on standard error.
LoadedBoard load_board(const std::filesystem::path& folder);

// Writes the board's text to a temporary file of this save's own
// (board.json.<process id>.<serial>.tmp, made new, a link never followed), flushes it
// to the disk, renames it over board.json and flushes the folder: after a crash or a
// power cut board.json holds the old text or the new one, and two windows saving at
// once never write into one file. board.json.tmp, where older versions wrote, is
// cleared first (a folder with contents there is reported). On any failure board.json
// keeps its last good text; a write that failed leaves no temporary file, and a
// failed rename leaves the complete text as board.json.tmp beside board.json.
Status save_board_json(const std::filesystem::path& folder, const Board& board);

// Deletes the image store's own files that no item names: regular files directly
// inside a real <folder>/images (not a link to a folder elsewhere) whose names have
// the store's form (is_store_file_name), whose bytes hash to that name and that have
// no other link. Links, folders, hard-linked files, files whose content does not match
// their name and every other name are the user's and stay; so does any file whose
// name, or last component, an item lists. The store's own temporary files
// (.<16 hex digits>.<digits>.<digits>.tmp, regular with no other link) go too, unless
// a write owns them: store_imported_file holds each locked while it writes, in this
// process or another, and pruning removes only those it can lock without waiting.
// Every failure is ignored. Callers prune only after a save that succeeded, so the
// board.json on disk never names a deleted file.
void prune_unused_images(const std::filesystem::path& folder, const Board& board);

// Whether <folder>/images may take new files: not when it is a link to a folder
// outside the board folder, which is then someone else's folder and not the store.
// The error says why.
Status check_image_store(const std::filesystem::path& folder);

// Creates <folder>/images with every missing parent; returns the folder it was handed.
Result<std::filesystem::path> ensure_images_folder(const std::filesystem::path& folder);

// Whether ensure_images_folder could make <folder>/images, found without making
// anything: the error is the system's text for what is in the way (a file where a
// folder must be, a folder that cannot be written).
Status check_images_folder_can_be_made(const std::filesystem::path& folder);

// True for a name the store itself writes: 16 lower-case hex digits (the content's
// FNV-1a hash), a dot and an extension of the codec's table ("png", "jpg", ...).
bool is_store_file_name(std::string_view name);

// An item's file must be a plain file name inside images/: not empty, not "." or
// "..", without a separator ('/' or '\\') or a NUL byte. Anything else fails with
// "not an image file name: {name}" and is never opened.
Status check_image_file_name(std::string_view file_name);

// <folder>/images/<file_name>, once the name has passed check_image_file_name.
Result<std::filesystem::path> image_path(const std::filesystem::path& folder, std::string_view file_name);

inline constexpr std::uint64_t kFnv1aOffset = 0xcbf29ce484222325ull;

// 64-bit FNV-1a of the bytes; `hash` carries the value of the bytes before them, so a
// long file can be hashed a piece at a time.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes, std::uint64_t hash = kFnv1aOffset);

// Stores the bytes under "<16 hex digits of their hash>.<extension>" unless something
// already exists under that name, and returns the name; refused, with nothing written,
// when check_image_store refuses the folder. The bytes are written to a
// temporary file first (images/.<hash>.<process id>.<serial>.tmp, held under an
// exclusive flock until it is renamed, which tells pruning the write is running),
// flushed and renamed into place, so a failed write or a crash never leaves a
// truncated file under a content name; what a crash leaves, pruning removes.
Result<std::string> store_imported_file(const std::filesystem::path& folder,
                                        std::span<const std::uint8_t> bytes,
                                        std::string_view extension);

// The extension under which the bytes are stored: from their signature, else from the
// source file's name (lower-cased), else none.
std::optional<std::string> image_extension_for(std::span<const std::uint8_t> bytes,
                                               const std::optional<std::filesystem::path>& source);

// The lock file of a board folder; it lives beside board.json, never in images/.
inline constexpr const char* kBoardLockFile = ".plumedeck.lock";

// One writer per board: an exclusive advisory lock (flock) on <folder>/.plumedeck.lock,
// held for the life of the object. A board whose lock another process (or another
// open of this process) holds, or whose lock cannot be taken at all, must be neither
// saved nor pruned.
class BoardLock {
public:
    enum class State {
        Unavailable,    // no lock: none taken yet, or the board folder does not exist
        Held,           // this object holds the lock
        HeldElsewhere,  // someone else holds it
        Refused,        // the lock file cannot be opened or locked (see error())
    };
    BoardLock() = default;
    // Never waits. A lock file that cannot be opened or locked for another reason
    // than someone holding it (a folder in its place, another user's file, a
    // read-only folder) gives Refused, never a lock that counts as free: whoever made
    // it so may be writing the board. Only a board folder that does not exist gives
    // Unavailable; saving there fails by itself.
    static BoardLock take(const std::filesystem::path& folder);
    BoardLock(BoardLock&& other) noexcept;
    BoardLock& operator=(BoardLock&& other) noexcept;
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;
    ~BoardLock();

    State state() const { return state_; }
    bool held_elsewhere() const { return state_ == State::HeldElsewhere; }
    // True when the board must not be written from here: held elsewhere or refused.
    bool keeps_out() const { return state_ == State::HeldElsewhere || state_ == State::Refused; }
    // Why the lock was refused: the system's text; empty in every other state.
    const std::string& error() const { return error_; }

private:
    void release();
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string error_;
};

// Removes what saves cut off by a crash left: regular files named like the
// temporary files save_board_json writes (board.json.<digits>.<digits>.tmp) directly
// in the folder. Only for the holder of the board's lock, since no other window
// writes there then. Failures are ignored.
void remove_stale_board_temporaries(const std::filesystem::path& folder);

}  // namespace plume
