#include "app/watch/watch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "app/edit/undo.h"
#include "base/files.h"
#include "base/text.h"
#include "board/board_folder.h"
#include "board/user_folders.h"
#include "image/codec.h"

namespace plume {
namespace {

namespace fs = std::filesystem;

// 100 ns ticks of a file time; only their order matters.
std::int64_t file_time_ticks(fs::file_time_type t) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count();
}

void erase_name(std::vector<std::string>& names, const std::string& name) {
    std::erase(names, name);
}

// The watch frame, or null when there is none (not made yet, deleted, or no longer a frame).
Item* watch_frame(BoardApp& app) {
    if (!app.board.watch->frame) return nullptr;
    Item* item = find_item(app.board, *app.board.watch->frame);
    return item && std::holds_alternative<kind::Frame>(item->kind) ? item : nullptr;
}

// A new watch frame to the right of every item, level with the highest one.
Item& make_watch_frame(BoardApp& app) {
    WatchFolder& watch = *app.board.watch;
    Vec2 pos{0.0f, 0.0f};
    if (!app.board.items.empty()) {
        float right = -std::numeric_limits<float>::infinity();
        float top = std::numeric_limits<float>::infinity();
        for (const Item& item : app.board.items) {
            right = std::max(right, item.pos.x + item.size.x);  // a NaN never wins
            top = std::min(top, item.pos.y);
        }
        pos = {std::isfinite(right) ? right + 80.0f : 0.0f, std::isfinite(top) ? top : 0.0f};
    }
    Item frame;
    frame.id = app.board.next_id++;
    frame.pos = pos;
    frame.size = kWatchFrameSize;
    frame.kind = kind::Frame{"Watching: " + folder_display_name(watch.path)};
    watch.frame = frame.id;
    watch.cursor = WatchCursor{};
    app.board.items.push_back(std::move(frame));
    return app.board.items.back();
}

// Where the next image of width `width` goes inside the frame's content area; moves
// the cursor on.
Vec2 place_in_rows(WatchCursor& cursor, float width) {
    if (cursor.x + width > kWatchRowWidth && cursor.x > 0.0f) {
        const float y = cursor.y + cursor.row_height + kWatchGap;
        cursor = WatchCursor{width + kWatchGap, y, kWatchRowHeight};
        return {0.0f, y};
    }
    const Vec2 local{cursor.x, cursor.y};
    cursor = WatchCursor{cursor.x + width + kWatchGap, cursor.y, std::max(cursor.row_height, kWatchRowHeight)};
    return local;
}

// The file's stored name and pixel size, or why it cannot be taken in.
struct StoredImage {
    std::string file;
    ImageSize size;
};
Result<StoredImage> store_watched_file(const BoardApp& app, const fs::path& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return Error{bytes.error()};
    const std::optional<std::string> extension = image_extension_for(*bytes, path);
    if (!extension) return Error{"not an image file"};
    Result<ImageSize> size = read_image_size(*bytes);
    if (!size) return Error{size.error()};
    Result<std::string> stored = store_imported_file(app.board_dir, *bytes, *extension);
    if (!stored) return Error{stored.error()};
    return StoredImage{std::move(*stored), *size};
}

}  // namespace

bool is_watched_image_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    static constexpr std::array<std::string_view, 7> kExtensions = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "jfif"};
    const std::string extension = lower_case_text(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

void sort_watch_listing(std::vector<WatchEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WatchEntry& a, const WatchEntry& b) { return a.modified < b.modified; });
}

Result<std::vector<WatchEntry>> list_image_files(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Error{ec.message()};
    std::vector<WatchEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = lossy_utf8(entry.path().filename().string());
        if (name.starts_with('.') || !is_watched_image_name(name)) continue;
        // Links (even to files) and folders are left alone; so are devices and pipes,
        // whose reading could block the frame.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec || status.type() != fs::file_type::regular) continue;
        const std::uintmax_t size = entry.file_size(ec);
        if (ec) continue;
        const fs::file_time_type modified = entry.last_write_time(ec);
        if (ec) continue;
        entries.push_back(WatchEntry{std::move(name), std::uint64_t(size), file_time_ticks(modified)});
    }
    sort_watch_listing(entries);
    return entries;
}

void start_watching_folder(BoardApp& app, const fs::path& folder) {
    Result<std::vector<WatchEntry>> listed = list_image_files(folder);
    if (!listed) {
        std::error_code ec;
        const fs::path full = fs::absolute(folder, ec);
        set_status(app, "Can't watch " + (ec ? folder : full).string() + ": " + listed.error());
        return;
    }
    WatchFolder watch;
    watch.path = folder;
    for (const WatchEntry& entry : *listed) watch.seen.push_back(entry.name);
    watch.skipped = watch.seen;
    app.board.watch = std::move(watch);
    app.watch.watch_candidates.clear();
    app.watch.watch_error.reset();
    mark_changed(app);
    set_status(app, "Watching " + folder_display_name(folder) + " \u00b7 new images will appear here");
}

void poll_watched_folder(BoardApp& app, FrameContext& frame) {
    const MonoTime now = app.clock();
    const Duration since_listing = now - app.watch.last_watch_poll;
    if (since_listing < seconds(kWatchPollSeconds)) {
        // A frame between two listings (input, a status message) leaves the next
        // listing where it was: 1.5 s after the last one, not 1.5 s after this frame.
        frame.repaint.request_repaint_after(seconds(kWatchPollSeconds) - since_listing);
        return;
    }
    frame.repaint.request_repaint_after(seconds(kWatchPollSeconds));
    app.watch.last_watch_poll = now;

    Result<std::vector<WatchEntry>> listed = list_image_files(app.board.watch->path);
    if (!listed) {
        app.watch.watch_error = listed.error();
        return;
    }
    app.watch.watch_error.reset();
    const std::vector<std::string>& seen = app.board.watch->seen;
    std::vector<std::string> ready;
    for (const WatchEntry& entry : *listed) {
        if (std::find(seen.begin(), seen.end(), entry.name) != seen.end()) continue;
        auto [candidate, added] = app.watch.watch_candidates.try_emplace(entry.name, WatchCandidate{entry.size, now});
        if (added) continue;
        if (candidate->second.size != entry.size) {
            candidate->second = WatchCandidate{entry.size, now};
        } else if (entry.size != 0 && now - candidate->second.first_seen >= seconds(kWatchSettleSeconds)) {
            ready.push_back(entry.name);
        }
    }
    if (!ready.empty()) import_new_watched_files(app, ready);
}

void import_new_watched_files(BoardApp& app, std::span<const std::string> names) {
    if (!app.board.watch) return;
    std::size_t imported = 0;
    std::string last_imported;
    for (const std::string& name : names) {
        // Handled from now on, whatever happens next: a failing file is not tried again.
        std::vector<std::string>& seen = app.board.watch->seen;
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
        erase_name(app.board.watch->skipped, name);
        app.watch.watch_candidates.erase(name);

        Result<StoredImage> stored = store_watched_file(app, app.board.watch->path / name);
        if (!stored) {
            set_status(app, "Can't import " + name + ": " + stored.error());
            continue;
        }
        if (imported == 0) push_undo_snapshot(app);

        Item* frame = watch_frame(app);
        if (!frame) frame = &make_watch_frame(app);
        const Vec2 frame_pos = frame->pos;
        const float width = float(stored->size.width) * kWatchRowHeight / float(std::max(stored->size.height, 1u));
        const Vec2 local = place_in_rows(app.board.watch->cursor, width);

        Item image;
        image.id = app.board.next_id++;
        image.file = std::move(stored->file);
        image.pos = {frame_pos.x + kWatchContentInset.x + local.x, frame_pos.y + kWatchContentInset.y + local.y};
        image.size = {width, kWatchRowHeight};
        const Vec2 reach = {image.pos.x + image.size.x + kWatchFrameMargin - frame_pos.x,
                            image.pos.y + image.size.y + kWatchFrameMargin - frame_pos.y};
        frame->size = {std::max(frame->size.x, reach.x), std::max(frame->size.y, reach.y)};
        app.board.items.push_back(std::move(image));  // may move the frame; not used after

        ++imported;
        last_imported = name;
    }
    if (imported == 0) return;
    const std::string what = imported == 1 ? last_imported : std::to_string(imported) + " images";
    set_status(app, "Added " + what + " from " + folder_display_name(app.board.watch->path));
    mark_changed(app);
}

void import_files_already_there(BoardApp& app) {
    if (!app.board.watch) return;
    const std::vector<std::string> skipped = app.board.watch->skipped;
    import_new_watched_files(app, skipped);
    if (app.board.watch) app.board.watch->skipped.clear();
}

void stop_watching(BoardApp& app) {
    app.board.watch.reset();
    app.watch.watch_candidates.clear();
    app.watch.watch_error.reset();
    mark_changed(app);
}

}  // namespace plume
