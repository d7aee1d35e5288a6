#include "app/edit/import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "app/canvas/keyboard.h"
#include "app/edit/undo.h"
#include "base/files.h"
#include "base/text.h"
#include "board/board_folder.h"
#include "image/codec.h"

namespace plume {
namespace {

// Successive images of one import are placed this many screen points apart.
constexpr float kImportStep = 24.0f;

// The pixel size from the header, or none when the header cannot be read.
std::optional<ImageSize> header_size(std::span<const std::uint8_t> bytes) {
    Result<ImageSize> size = read_image_size(bytes);
    if (!size || size->width == 0 || size->height == 0) return std::nullopt;
    return *size;
}

// An image that could not be decoded within the decoder's memory limit would never show.
bool too_large_to_open(const ImageSize& size) {
    return std::uint64_t(size.width) * size.height * 4 > kDecodeLimitBytes;
}

// What kept the files of one import off the board, each reason counted apart.
struct ImportRefusals {
    std::size_t not_images = 0;
    std::size_t too_large = 0;
    ImageSize first_too_large{};
    std::size_t not_stored = 0;
    std::string first_store_error;
};

std::string unread_files_text(std::span<const UnreadFile> unread) {
    const UnreadFile& first = unread.front();
    std::string text = "Can't read " + first.path.filename().string() + ": " + first.error;
    if (unread.size() > 1) text += " (and " + std::to_string(unread.size() - 1) + " more)";
    return text;
}

std::string too_large_text(const ImportRefusals& refusals) {
    const std::string size =
        std::to_string(refusals.first_too_large.width) + " \u00d7 " + std::to_string(refusals.first_too_large.height);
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
    for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
    return text;
}

// The encoded PNG of the clipboard's image, or none when it is short of bytes or
// cannot be encoded.
std::optional<std::vector<std::uint8_t>> clipboard_png(ClipboardImage image) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(std::size_t(image.width), std::size_t(image.height), &bytes) ||
        __builtin_mul_overflow(bytes, std::size_t(4), &bytes) || image.rgba.size() < bytes) {
        return std::nullopt;
    }
    RgbaImage rgba;
    rgba.width = image.width;
    rgba.height = image.height;
    rgba.pixels = std::move(image.rgba);
    rgba.pixels.resize(bytes);
    // The user waits for it: the fastest settings, any valid PNG serves.
    Result<std::vector<std::uint8_t>> png = encode_png(rgba, PngEffort::Fast);
    if (!png) return std::nullopt;
    return std::move(*png);
}

// The frame waits this long at most for the clipboard's owner, however it paces its
// data; then the read is cancelled.
constexpr auto kPasteWait = std::chrono::seconds(5);

// The paste's read of the clipboard, on a thread of its own that the frame waits for.
ClipboardPaste read_clipboard_for_paste(const SystemClipboard& clipboard) {
    const CancelToken cancel;
    std::future<ClipboardPaste> read =
        std::async(std::launch::async, [&clipboard, cancel] { return clipboard.read_paste(cancel); });
    if (read.wait_for(kPasteWait) == std::future_status::timeout) cancel.cancel();
    ClipboardPaste got = read.get();
    // Cancelled here: the owner had not sent its data by the end of the wait.
    if (const auto* failure = std::get_if<ClipboardFailure>(&got); failure && *failure == ClipboardFailure::Cancelled) {
        return ClipboardFailure::OwnerSilent;
    }
    return got;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void import_files_at(BoardApp& app, const ScreenRect& canvas, ScreenPoint point, std::span<const ImportFile> files,
                     std::span<const UnreadFile> unread) {
    if (files.empty() && unread.empty()) return;
    if (!files.empty()) {
        if (Status store = check_image_store(app.board_dir); !store) {
            set_status(app, "Nothing was imported: " + store.error());
            return;
        }
    }
    // A view that cannot map points (a hand-edited board.json) would place items at
    // infinity; such a view is taken at 100 %.
    const float zoom = std::isfinite(app.board.view.zoom) && app.board.view.zoom > 0 ? app.board.view.zoom : 1.0f;
    Vec2 p{(point.x - canvas.min.x - app.board.view.offset.x) / zoom,
           (point.y - canvas.min.y - app.board.view.offset.y) / zoom};
    const float limit = std::min(canvas.width(), canvas.height()) / 2;
    std::size_t stored = 0;
    ImportRefusals refused;

    for (const ImportFile& file : files) {
        const std::optional<std::filesystem::path> source =
            file.source.empty() ? std::nullopt : std::optional<std::filesystem::path>(file.source);
        const std::optional<std::string> extension = image_extension_for(file.bytes, source);
        const std::optional<ImageSize> pixels = extension ? header_size(file.bytes) : std::nullopt;
        if (!pixels) {
            ++refused.not_images;
            continue;
        }
        if (too_large_to_open(*pixels)) {
            if (refused.too_large++ == 0) refused.first_too_large = *pixels;
            continue;
        }
        Result<std::string> name = store_imported_file(app.board_dir, file.bytes, *extension);
        if (!name) {
            std::fprintf(stderr, "plumedeck: import failed: %s\n", name.error().c_str());
            if (refused.not_stored++ == 0) refused.first_store_error = name.error();
            continue;
        }
        if (stored == 0) {
            push_undo_snapshot(app);
            app.selection.clear();
        }
        ++stored;

        const float w = float(pixels->width);
        const float h = float(pixels->height);
        const float longer_on_screen = std::max(w, h) * zoom;
        const float scale = longer_on_screen > limit ? limit / longer_on_screen : 1.0f;
        Item item;
        item.id = app.board.next_id++;
        item.file = std::move(*name);
        item.kind = kind::Image{};
        item.size = {w * scale, h * scale};
        item.pos = {p.x - item.size.x / 2, p.y - item.size.y / 2};
        app.selection.insert(item.id);
        app.board.items.push_back(std::move(item));
        p.x += kImportStep / zoom;
        p.y += kImportStep / zoom;
    }

    if (stored > 0) mark_changed(app);
    if (std::optional<std::string> text = import_status_text(unread, refused)) set_status(app, std::move(*text));
}

void paste_from_clipboard(BoardApp& app, const ScreenRect& canvas, ScreenPoint point,
                          const std::optional<std::string>& pasted_text) {
    std::optional<std::string> text = pasted_text;
    std::string_view nothing = kClipboardNoImageText;
    if (app.clipboard) {
        ClipboardPaste read = read_clipboard_for_paste(*app.clipboard);
        if (auto* image = std::get_if<ClipboardImage>(&read)) {
            if (std::optional<std::vector<std::uint8_t>> png = clipboard_png(std::move(*image))) {
                const ImportFile file{std::move(*png), {}};
                import_files_at(app, canvas, point, std::span(&file, 1));
                return;
            }
        } else if (auto* clipboard_text = std::get_if<ClipboardText>(&read)) {
            if (!text) text = std::move(clipboard_text->utf8);
        } else {
            nothing = clipboard_failure_text(std::get<ClipboardFailure>(read));
        }
    }
    const std::vector<std::filesystem::path> paths = collect_pasted_file_paths(text);
    if (paths.empty()) {
        set_status(app, std::string(nothing));
        return;
    }
    std::vector<UnreadFile> unread;
    const std::vector<ImportFile> files = read_pasted_files(paths, &unread);
    import_files_at(app, canvas, point, files, unread);
}

std::vector<std::string_view> pasted_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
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
    while (std::optional<std::filesystem::path> path = first_file_in_pasted_text(lines)) {
        paths.push_back(std::move(*path));
    }
    return paths;
}

std::optional<ImportFile> read_file_with_path(const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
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
    std::vector<UnreadFile> unread;
    const std::vector<ImportFile> files = read_pasted_files(dropped, &unread);
    import_files_at(app, canvas, command_point(frame.input, canvas), files);
}

}  // namespace plume
