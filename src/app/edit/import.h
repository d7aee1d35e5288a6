#pragma once
// The one importer of dropped, pasted and copied images, and the paste command that
// feeds it from the clipboard.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/board_app.h"
#include "app/edit/import_batch.h"
#include "base/geometry.h"
#include "platform/application.h"

namespace plume {

// A file to import: its bytes, and its name or path as the caller knows it (empty for
// a clipboard image), which only helps guess the format when the bytes do not tell.
struct ImportFile {
    std::vector<std::uint8_t> bytes;
    std::filesystem::path source;
};

// Stores each readable image of `files`, in order, and places one Image item per stored
// file centred on the board point under `point`, each next one 24 screen points lower
// and to the right. Shrinks an image whose longer side on screen exceeds half the
// canvas's smaller side. One undo snapshot before the first stored file; the new items
// become the selection. The status says what kept files off the board, each reason
// apart: files the caller could not read (`unread`), files that are no image we can
// read, images too large to open (with the first one's size) and files the store
// refused (with its error).
void import_files_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, std::span<const ImportFile> files,
                     std::span<const UnreadFile> unread = {});

// One file's bytes into the image store of `board_dir`, counted in `batch`: stored
// with its pixel size, or refused as no image we can read, an image too large to
// open, or a file the store refused ("plumedeck: import failed: {}" on standard error).
void store_import(const std::filesystem::path& board_dir, std::span<const std::uint8_t> bytes,
                  const std::optional<std::filesystem::path>& source, ImportBatch& batch);

// The body of a file import: the files, in order and one at a time, each checked by
// its header before it is read whole (a file that is no image, or an image too large
// to open, is never read whole), then stored. One that cannot be read is written on
// standard error as "plumedeck: {}: {}" and, with `report_unread`, listed for the status.
ImportBatch read_and_store_files(const std::filesystem::path& board_dir, std::span<const std::filesystem::path> paths,
                                 bool report_unread);

// Places what an import stored, as import_files_at describes, at the screen point
// `point`, and says in the status what kept files off the board.
void place_import(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, const ImportBatch& batch);

// Reads and stores the files on a job (read_and_store_files), one import at a time in
// the order asked for; the frame that takes the reply in places the items where the
// board was under `point` when the import was asked for.
void start_file_import(BoardApp& app, const ScreenRect& canvas, ScreenPoint point,
                       std::vector<std::filesystem::path> paths, bool report_unread);

// The frame step that places the finished imports and starts the next one asked for.
void take_in_imports(BoardApp& app, const ScreenRect& canvas);

// The paste command, on a job, one import at a time: an image on the system clipboard
// (stored as a PNG), else the files named by the pasted text (`pasted_text`, or the
// clipboard's own text when the paste came without one), else the status saying why
// ("Clipboard has no image", or that the owner did not send its data in time, or that
// the image is too large). The status says "Pasting…" meanwhile; Escape cancels the
// read. The frame that takes the reply in places the items where the board was under
// `point` when the paste was asked for.
void paste_from_clipboard(BoardApp& app, const ScreenRect& canvas, ScreenPoint point,
                          const std::optional<std::string>& pasted_text);

// The text's lines: split at line feeds, a carriage return before a line feed dropped,
// a last line without a line feed kept. The views point into `text`.
std::vector<std::string_view> pasted_text_lines(std::string_view text);

// The first of `lines` that names an existing file (not a folder) once trimmed and rid
// of every leading "file://", or none; `lines` is advanced past the line returned (to
// its end when none is found).
std::optional<std::filesystem::path> first_file_in_pasted_text(std::span<const std::string_view>& lines);

// The existing files the text's lines name, in text order.
std::vector<std::filesystem::path> collect_pasted_file_paths(const std::optional<std::string>& text);

// The whole contents of the file with the path as the source, or none when it cannot
// be read.
std::optional<ImportFile> read_file_with_path(const std::filesystem::path& path);

// Every path's file as an import file, in order. Unreadable files are left out; when
// `unread` is given, each of them is added to it with the reason and written on
// standard error as "plumedeck: {}: {}", as dropped files are.
std::vector<ImportFile> read_pasted_files(std::span<const std::filesystem::path> paths,
                                          std::vector<UnreadFile>* unread = nullptr);

// The drop step of the canvas input pass: imports the files dropped this frame in drop
// order (start_file_import; "plumedeck: {}: {}" on standard error for one that cannot
// be read) at the pointer when it is over the canvas, else at the canvas centre.
void import_dropped_files(BoardApp& app, FrameContext& frame, const ScreenRect& canvas);

}  // namespace plume
