/*
 * Brings image files and clipboard pictures onto the board. Each request, a list of dropped or
 * pasted paths or a paste, is queued as a PendingImport at the board point under the pointer. Only
 * one FileImport or Paste job runs at a time, and start_next_import takes the oldest queued one.
 * The job reads each file's head, refuses non-images and pictures too large to decode, and stores
 * the rest in the board folder (store_import into an ImportBatch). take_in_imports, run on the app
 * side, places each batch through place_import: one undo snapshot, the new items selected, and a
 * status that sums up the refusals. It then starts the next queued import.
 */
#include "app/edit/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "app/canvas/keyboard.h"
#include "app/edit/undo.h"
#include "app/jobs/app_jobs.h"
#include "base/files.h"
#include "base/text.h"
#include "board/board_folder.h"
#include "image/codec.h"

namespace plume {
namespace {

// Successive images of one import are placed this many screen points apart.
constexpr float kImportStep = 24.0f;

// What is read of a file to tell whether it is an image, and its size, before it is
// read whole: enough for the headers of every format but a JPEG whose metadata comes
// first, which is then read whole to find out.
constexpr std::size_t kImportHeadBytes = std::size_t(64) << 10;

// The zoom the import places items with: a view that cannot map points (a hand-edited
// board.json) would place them at infinity, so such a view is taken at 100 %.
float import_zoom(const View& view) { return std::isfinite(view.zoom) && view.zoom > 0 ? view.zoom : 1.0f; }

// The board point under a screen point, as the import places it.
Vec2 board_point_under(const BoardApp& app, const ScreenRect& canvas, ScreenPoint point) {
    // Example: canvas min (100, 50), offset (20, 10), zoom 2 and point (300, 250) give the board
    // point (90, 95). screen_point_over maps it back to (300, 250).
    const float zoom = import_zoom(app.board.view);
    return {(point.x - canvas.min.x - app.board.view.offset.x) / zoom,
            (point.y - canvas.min.y - app.board.view.offset.y) / zoom};
}

// Where that board point is on the screen now.
ScreenPoint screen_point_over(const BoardApp& app, const ScreenRect& canvas, Vec2 at) {
    const float zoom = import_zoom(app.board.view);
    return {at.x * zoom + app.board.view.offset.x + canvas.min.x, at.y * zoom + app.board.view.offset.y + canvas.min.y};
}

// The pixel size from the header, or none when the header cannot be read.
std::optional<ImageSize> header_size(std::span<const std::uint8_t> bytes) {
    Result<ImageSize> size = read_image_size(bytes);
    // A header that reads but reports a zero side is treated like one that cannot be read.
    if (!size || size->width == 0 || size->height == 0) return std::nullopt;
    return *size;
}

// An image that could not be decoded within the decoder's memory limit would never show.
bool too_large_to_open(const ImageSize& size) {
    // In 64 bits, so sides such as 70000 x 70000 cannot wrap. Four bytes per pixel is the decoded
    // RGBA size, compared with the decoder's limit.
    return std::uint64_t(size.width) * size.height * 4 > kDecodeLimitBytes;
}

std::string unread_files_text(std::span<const UnreadFile> unread) {
    // Called only with at least one file. Example: three unread files give "Can't read a.png:
    // <error> (and 2 more)".
    const UnreadFile& first = unread.front();
    std::string text = "Can't read " + first.path.filename().string() + ": " + first.error;
    if (unread.size() > 1) text += " (and " + std::to_string(unread.size() - 1) + " more)";
    return text;
}

std::string too_large_text(const ImportRefusals& refusals) {
    const std::string size =
        std::to_string(refusals.first_too_large.width) + " \u00d7 " + std::to_string(refusals.first_too_large.height);
    // One refusal says its size outright; several name the size of the first one met.
    if (refusals.too_large == 1) return "1 image too large to open (" + size + " pixels)";
    return std::to_string(refusals.too_large) + " images too large to open (the first is " + size + " pixels)";
}

// The status of an import, or none when every file landed on the board.
std::optional<std::string> import_status_text(std::span<const UnreadFile> unread, const ImportRefusals& refusals) {
    std::vector<std::string> parts;
    if (!unread.empty()) parts.push_back(unread_files_text(unread));
    if (refusals.not_images > 0) {
        parts.push_back(std::to_string(refusals.not_images) + " file(s) were not images I can read");
    }
    if (refusals.too_large > 0) parts.push_back(too_large_text(refusals));
    if (refusals.not_stored > 0) {
        parts.push_back(std::to_string(refusals.not_stored) + " file(s) could not be stored: " +
                        refusals.first_store_error);
    }
    if (parts.empty()) return std::nullopt;
    std::string text = parts.front();
    // Each kind of refusal gets its own part, joined by "; ", in the order unread, not images, too
    // large, not stored.
    for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
    return text;
}

// The encoded PNG of the clipboard's image, or none when it is short of bytes or
// cannot be encoded.
std::optional<std::vector<std::uint8_t>> clipboard_png(ClipboardImage image) {
    std::size_t bytes = 0;
    // Width times height times 4, each step checked for overflow. Example: 2 x 3 needs 24 bytes,
    // and fewer bytes than that means no PNG.
    if (__builtin_mul_overflow(std::size_t(image.width), std::size_t(image.height), &bytes) ||
        __builtin_mul_overflow(bytes, std::size_t(4), &bytes) || image.rgba.size() < bytes) {
        return std::nullopt;
    }
    RgbaImage rgba;
    rgba.width = image.width;
    rgba.height = image.height;
    rgba.pixels = std::move(image.rgba);
    // Extra bytes beyond width x height x 4 are cut off, so the encoder gets exactly one row set.
    rgba.pixels.resize(bytes);
    // The user waits for it: the fastest settings, any valid PNG serves.
    Result<std::vector<std::uint8_t>> png = encode_png(rgba, PngEffort::Fast);
    if (!png) return std::nullopt;
    return std::move(*png);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a shorter text, which then cannot equal the prefix.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void store_import(const std::filesystem::path& board_dir, std::span<const std::uint8_t> bytes,
                  const std::optional<std::filesystem::path>& source, ImportBatch& batch) {
    ImportRefusals& refused = batch.refused;
    // The extension comes from the bytes together with the source path, and the header size is
    // read only when an extension was found; either failing counts as not an image.
    const std::optional<std::string> extension = image_extension_for(bytes, source);
    const std::optional<ImageSize> pixels = extension ? header_size(bytes) : std::nullopt;
    if (!pixels) {
        ++refused.not_images;
        return;
    }
    if (too_large_to_open(*pixels)) {
        // The post-increment is 0 only for the first refusal of the batch, so only that one's size
        // is kept for the status.
        if (refused.too_large++ == 0) refused.first_too_large = *pixels;
        return;
    }
    Result<std::string> name = store_imported_file(board_dir, bytes, *extension);
    if (!name) {
        std::fprintf(stderr, "plumedeck: import failed: %s\n", name.error().c_str());
        // Counted and kept the same way, so the status shows only the first store error. Each one
        // also goes to standard error.
        if (refused.not_stored++ == 0) refused.first_store_error = name.error();
        return;
    }
    batch.stored.push_back(StoredImport{std::move(*name), *pixels});
}

ImportBatch read_and_store_files(const std::filesystem::path& board_dir, std::span<const std::filesystem::path> paths,
                                 bool report_unread) {
    ImportBatch batch;
    if (paths.empty()) return batch;
    // Checked once, before any file is read: with an unusable image store the whole batch is
    // refused and no file is opened.
    if (Status store = check_image_store(board_dir); !store) {
        batch.store_unusable = store.error();
        return batch;
    }
    const auto unread = [&](const std::filesystem::path& path, const std::string& error) {
        std::fprintf(stderr, "plumedeck: %s: %s\n", path.c_str(), error.c_str());
        // Every read failure goes to standard error; only callers that ask for it get it in the
        // batch and so in the status.
        if (report_unread) batch.unread.push_back(UnreadFile{path, error});
    };
    for (const std::filesystem::path& path : paths) {
        // The header first: a file that is no image, or a picture too large to open,
        // is never read whole (a pasted list may name a file of hundreds of megabytes).
        Result<std::vector<std::uint8_t>> head = read_file_head(path, kImportHeadBytes);
        if (!head) {
            unread(path, head.error());
            continue;
        }
        const std::optional<std::string> extension = image_extension_for(*head, path);
        const std::optional<ImageSize> pixels = extension ? header_size(*head) : std::nullopt;
        // A non-image or an over-large picture goes to store_import with only its head, which
        // counts it as refused. A file whose head shows an extension but no size, such as a JPEG
        // with metadata first, falls through to the whole read.
        if (!extension || (pixels && too_large_to_open(*pixels))) {
            store_import(board_dir, *head, path, batch);
            continue;
        }
        Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
        if (!bytes) {
            unread(path, bytes.error());
            continue;
        }
        store_import(board_dir, *bytes, path, batch);
    }
    return batch;
}

void place_import(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, const ImportBatch& batch) {
    // An unusable store is the only message shown, and nothing is placed.
    if (batch.store_unusable) {
        set_status(app, "Nothing was imported: " + *batch.store_unusable);
        return;
    }
    const float zoom = import_zoom(app.board.view);
    Vec2 p = board_point_under(app, canvas, point);
    // No image is placed larger on screen than half the canvas's shorter side.
    const float limit = std::min(canvas.width(), canvas.height()) / 2;
    for (std::size_t i = 0; i < batch.stored.size(); ++i) {
        const StoredImport& stored = batch.stored[i];
        // The snapshot and the selection clearing wait for the first stored image, so a batch with
        // nothing stored leaves the undo stack and the selection as they were.
        if (i == 0) {
            push_undo_snapshot(app);
            app.selection.clear();
        }
        const float w = float(stored.pixels.width);
        const float h = float(stored.pixels.height);
        const float longer_on_screen = std::max(w, h) * zoom;
        // Example: canvas 1200 x 800 gives a limit of 400. A 2000 x 1000 image at zoom 0.5 would
        // be 1000 points on screen, so the scale is 0.4 and the item is 800 x 400 board units, 400
        // points wide on screen.
        const float scale = longer_on_screen > limit ? limit / longer_on_screen : 1.0f;
        Item item;
        item.id = app.board.next_id++;
        item.file = stored.file;
        item.kind = kind::Image{};
        item.size = {w * scale, h * scale};
        // Each image is centred on `p`.
        item.pos = {p.x - item.size.x / 2, p.y - item.size.y / 2};
        app.selection.insert(item.id);
        app.board.items.push_back(std::move(item));
        // The step is in screen points, so at zoom 0.5 each next image sits 48 board units further
        // right and down.
        p.x += kImportStep / zoom;
        p.y += kImportStep / zoom;
    }
    if (!batch.stored.empty()) mark_changed(app);
    // With no refusals the status is left as it was.
    if (std::optional<std::string> text = import_status_text(batch.unread, batch.refused)) {
        set_status(app, std::move(*text));
    }
}

void import_files_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, std::span<const ImportFile> files,
                     std::span<const UnreadFile> unread) {
    // Runs at once on the calling thread, unlike the queued imports. Files that the caller could
    // not read arrive as `unread` and still reach the status.
    if (files.empty() && unread.empty()) return;
    ImportBatch batch;
    batch.unread.assign(unread.begin(), unread.end());
    if (!files.empty()) {
        // Checked only when there are bytes to store. With only unread files, place_import just
        // reports them.
        if (Status store = check_image_store(app.board_dir); !store) batch.store_unusable = store.error();
    }
    for (const ImportFile& file : files) {
        // Once the store is unusable no file is stored; place_import then reports only that.
        if (batch.store_unusable) break;
        const std::optional<std::filesystem::path> source =
            file.source.empty() ? std::nullopt : std::optional<std::filesystem::path>(file.source);
        store_import(app.board_dir, file.bytes, source, batch);
    }
    place_import(app, canvas, point, batch);
}

namespace {

// The body of a paste: the clipboard's picture, stored as a PNG; else the files named
// by the text the paste came with, or else by the clipboard's text; else why nothing.
ImportReply paste_job(const std::shared_ptr<const SystemClipboard>& clipboard, const CancelToken& cancel,
                      const std::filesystem::path& board_dir, Vec2 at, std::optional<std::string> text) {
    ImportReply reply{at, {}};
    // The message for an empty paste unless the clipboard reports a failure of its own.
    std::string nothing(kClipboardNoImageText);
    if (clipboard) {
        ClipboardPaste read = clipboard->read_paste(cancel);
        if (auto* image = std::get_if<ClipboardImage>(&read)) {
            // A picture that cannot be turned into a PNG falls through to the text below, as if no
            // picture had been found.
            if (std::optional<std::vector<std::uint8_t>> png = clipboard_png(std::move(*image))) {
                if (Status store = check_image_store(board_dir); !store) {
                    reply.batch.store_unusable = store.error();
                } else {
                    store_import(board_dir, *png, std::nullopt, reply.batch);
                }
                return reply;
            }
        } else if (auto* clipboard_text = std::get_if<ClipboardText>(&read)) {
            // Text that came with the paste event wins over the clipboard's text.
            if (!text) text = std::move(clipboard_text->utf8);
        } else {
            nothing = clipboard_failure_text(std::get<ClipboardFailure>(read));
            // A cancelled read ends the paste with its message. Any other failure still tries the
            // paste's own text, and keeps the failure's message for when that names no files.
            if (std::get<ClipboardFailure>(read) == ClipboardFailure::Cancelled) {
                reply.nothing_pasted = nothing;
                return reply;
            }
        }
    }
    const std::vector<std::filesystem::path> paths = collect_pasted_file_paths(text);
    if (paths.empty()) {
        reply.nothing_pasted = nothing;
        return reply;
    }
    // Unread files are reported, since the user pasted these names.
    reply.batch = read_and_store_files(board_dir, paths, true);
    return reply;
}

bool import_under_way(const BoardApp& app) {
    // Both kinds count, so a paste and a file import never run at the same time, and batches are
    // placed in the order they were asked for.
    return app.jobs_in_hand.of(JobKind::FileImport) > 0 || app.jobs_in_hand.of(JobKind::Paste) > 0;
}

// Starts the oldest import asked for, unless one is under way.
void start_next_import(BoardApp& app) {
    if (import_under_way(app) || app.import_queue.empty()) return;
    PendingImport next = std::move(app.import_queue.front());
    app.import_queue.pop_front();
    const Vec2 at = next.at;
    // A job that fails outright comes back as a batch with an unusable store, so place_import
    // reports it as "Nothing was imported: ...".
    const auto failed = [at](const JobFailure& failure) {
        ImportReply reply{at, {}};
        reply.batch.store_unusable = failure.out_of_memory ? "not enough memory" : failure.what;
        return reply;
    };
    if (next.paste) {
        const CancelToken cancel;
        // Kept on the app while the paste runs. It is reset when its reply is taken or when the
        // job cannot start.
        app.paste_cancel = cancel;
        Status started = start_app_job<ImportReply>(
            app, JobKind::Paste, app.paste_channel, std::nullopt,
            [clipboard = app.clipboard, cancel, board_dir = app.board_dir, at, text = std::move(next.pasted_text)] {
                return paste_job(clipboard, cancel, board_dir, at, text);
            },
            failed);
        if (!started) {
            app.paste_cancel.reset();
            set_status(app, "Nothing was imported: " + started.error());
        }
        return;
    }
    // The paths leave the queue entry here; the job reads them through this shared pointer.
    auto paths = std::make_shared<const std::vector<std::filesystem::path>>(std::move(next.paths));
    Status started = start_app_job<ImportReply>(
        app, JobKind::FileImport, app.import_channel, std::nullopt,
        [board_dir = app.board_dir, paths, at, report = next.report_unread] {
            return ImportReply{at, read_and_store_files(board_dir, *paths, report)};
        },
        failed);
    if (!started) set_status(app, "Nothing was imported: " + started.error());
}

}  // namespace

void start_file_import(BoardApp& app, const ScreenRect& canvas, ScreenPoint point,
                       std::vector<std::filesystem::path> paths, bool report_unread) {
    if (paths.empty()) return;
    app.import_queue.push_back(
        PendingImport{board_point_under(app, canvas, point), std::move(paths), report_unread, false, std::nullopt});
    start_next_import(app);
}

void take_in_imports(BoardApp& app, const ScreenRect& canvas) {
    // Every waiting reply is placed before the next import starts. The board point is turned back
    // into a screen point under the current view, which place_import turns into a board point
    // again.
    while (std::optional<ImportReply> reply = take_app_reply(app, JobKind::FileImport, app.import_channel)) {
        place_import(app, canvas, screen_point_over(app, canvas, reply->at), reply->batch);
    }
    while (std::optional<ImportReply> reply = take_app_reply(app, JobKind::Paste, app.paste_channel)) {
        app.paste_cancel.reset();
        if (reply->nothing_pasted) {
            // An empty message means the paste ends silently.
            if (!reply->nothing_pasted->empty()) set_status(app, std::move(*reply->nothing_pasted));
            continue;
        }
        place_import(app, canvas, screen_point_over(app, canvas, reply->at), reply->batch);
    }
    // Started here after the replies are drained, because import_under_way counts jobs until their
    // replies are taken.
    start_next_import(app);
}

void paste_from_clipboard(BoardApp& app, const ScreenRect& canvas, ScreenPoint point,
                          const std::optional<std::string>& pasted_text) {
    // A paste carries no paths. Its unread files are reported, and its own text is passed on to
    // the job.
    PendingImport paste{board_point_under(app, canvas, point), {}, true, true, pasted_text};
    app.import_queue.push_back(std::move(paste));
    start_next_import(app);
}

std::vector<std::string_view> pasted_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // The last line has no newline, so "a\nb\n" gives "a" and "b" with no empty line after
        // them; empty lines in between are kept.
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // CRLF line ends lose their carriage return: "a\r\nb" gives "a" and "b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::filesystem::path> first_file_in_pasted_text(std::span<const std::string_view>& lines) {
    constexpr std::string_view kFileScheme = "file://";
    while (!lines.empty()) {
        std::string_view line = trim_white_space(lines.front());
        // The caller's span is moved past every line looked at, so the next call goes on from
        // there.
        lines = lines.subspan(1);
        while (starts_with(line, kFileScheme)) line.remove_prefix(kFileScheme.size());
        // A NUL would cut the path short in every system call.
        if (line.empty() || line.find('\0') != std::string_view::npos) continue;
        const std::filesystem::path path{std::string(line)};
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return path;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> collect_pasted_file_paths(const std::optional<std::string>& text) {
    std::vector<std::filesystem::path> paths;
    if (!text) return paths;
    const std::vector<std::string_view> all = pasted_text_lines(*text);
    std::span<const std::string_view> lines(all);
    // Ends when no line is left that names a file.
    while (std::optional<std::filesystem::path> path = first_file_in_pasted_text(lines)) {
        paths.push_back(std::move(*path));
    }
    return paths;
}

std::optional<ImportFile> read_file_with_path(const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    // Why the read failed is dropped; the caller gets only no file.
    if (!bytes) return std::nullopt;
    return ImportFile{std::move(*bytes), path};
}

std::vector<ImportFile> read_pasted_files(std::span<const std::filesystem::path> paths,
                                          std::vector<UnreadFile>* unread) {
    std::vector<ImportFile> files;
    for (const std::filesystem::path& path : paths) {
        Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
        if (bytes) {
            files.push_back(ImportFile{std::move(*bytes), path});
        } else if (unread) {
            std::fprintf(stderr, "plumedeck: %s: %s\n", path.c_str(), bytes.error().c_str());
            unread->push_back(UnreadFile{path, bytes.error()});
        }
    }
    return files;
}

void import_dropped_files(BoardApp& app, FrameContext& frame, const ScreenRect& canvas) {
    const std::vector<std::filesystem::path>& dropped = frame.input.dropped_files;
    if (dropped.empty()) return;
    // Dropped files that cannot be read are reported on standard error only.
    start_file_import(app, canvas, command_point(frame.input, canvas), dropped, false);
}

}  // namespace plume
