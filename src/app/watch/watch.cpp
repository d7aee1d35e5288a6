#include "app/watch/watch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "app/edit/undo.h"
#include "app/jobs/app_jobs.h"
#include "board/board_folder.h"
#include "base/text.h"
#include "board/user_folders.h"

namespace plume {
namespace {

namespace fs = std::filesystem;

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

// The jobs' state starts afresh for the open board's watch: replies of jobs started
// for another board or folder go with their channels, and the seen set is rebuilt.
void reset_watch_jobs(BoardApp& app) {
    WatchState& w = app.watch;
    w.jobs_generation = app.generation;
    w.jobs_folder = app.board.watch ? std::optional<fs::path>(app.board.watch->path) : std::nullopt;
    // The replies of jobs under way are not waited for any more.
    for (const auto& [busy, kind] : {std::pair{w.listing, JobKind::WatchListing}, std::pair{w.importing, JobKind::WatchImport}}) {
        if (busy) app.jobs_in_hand.ended(kind);
    }
    w.listing = false;
    w.importing = false;
    w.listing_channel = JobChannel<WatchListingReply>{};
    w.import_channel = JobChannel<WatchImportReply>{};
    w.queued.clear();
    w.in_hand.clear();
    w.seen_set.clear();
    w.seen_indexed = 0;
    w.seen_unnameable.clear();
}

// A board switch or another watched folder since the jobs started resets them.
void keep_jobs_for_this_watch(BoardApp& app) {
    const std::optional<fs::path> folder =
        app.board.watch ? std::optional<fs::path>(app.board.watch->path) : std::nullopt;
    if (app.watch.jobs_generation != app.generation || app.watch.jobs_folder != folder) reset_watch_jobs(app);
}

// The watch's `seen` as a set, brought up to date with the names added since.
const std::unordered_set<std::string>& seen_names(BoardApp& app) {
    const std::vector<std::string>& seen = app.board.watch->seen;
    WatchState& w = app.watch;
    if (w.seen_indexed > seen.size()) {  // shortened behind our back: start again
        w.seen_set.clear();
        w.seen_indexed = 0;
    }
    for (; w.seen_indexed < seen.size(); ++w.seen_indexed) w.seen_set.insert(seen[w.seen_indexed]);
    return w.seen_set;
}

// Only a name board.json can hold goes into `seen`; another is remembered for as long
// as the watch runs. False for such a name.
bool mark_seen(BoardApp& app, const std::string& name) {
    if (!is_valid_utf8(name)) {
        app.watch.seen_unnameable.insert(name);
        return false;
    }
    seen_names(app);
    if (!app.watch.seen_set.insert(name).second) return true;
    app.board.watch->seen.push_back(name);
    ++app.watch.seen_indexed;
    return true;
}

void queue_imports(BoardApp& app, std::vector<WatchImportRequest> requests) {
    for (WatchImportRequest& request : requests) {
        if (app.watch.in_hand.insert(request.name).second) app.watch.queued.push_back(std::move(request));
    }
}

void take_in_import(BoardApp& app, WatchImportReply reply);

// One import job at a time, so files are placed in the order they were queued.
void start_queued_import(BoardApp& app, std::optional<RepaintHandle> repaint) {
    WatchState& w = app.watch;
    if (w.importing || w.queued.empty()) return;
    auto requests = std::make_shared<const std::vector<WatchImportRequest>>(std::exchange(w.queued, {}));
    Status started = start_app_job<WatchImportReply>(
        app, JobKind::WatchImport, w.import_channel, std::move(repaint),
        [folder = app.board.watch->path, board_dir = app.board_dir, requests] {
            return import_watched_files(folder, board_dir, *requests);
        },
        [requests](const JobFailure& failure) { return failed_watch_import(*requests, failure.what); });
    if (started) {
        w.importing = true;
        return;
    }
    // No thread to read them: they fail as an unreadable file does.
    take_in_import(app, failed_watch_import(*requests, started.error()));
}

// The listing's files walked oldest first: a seen name or one already in hand is left
// alone, a new or changed one (size or modification time) is timed from this listing,
// and one unchanged (and not empty) for 0.9 s is ready: to be checked for missing
// data, or, when that check found data missing at this size and time, taken as it
// stands once unchanged for 30 s.
void take_in_listing(BoardApp& app, WatchListingReply reply) {
    WatchState& w = app.watch;
    if (!reply.entries) {
        w.watch_error = reply.entries.error();
        return;
    }
    w.watch_error.reset();
    const MonoTime now = reply.listed_at;
    const std::unordered_set<std::string>& seen = seen_names(app);
    std::vector<WatchImportRequest> ready;
    for (const WatchEntry& entry : *reply.entries) {
        const std::string& file = entry.name;
        if (seen.contains(file) || w.seen_unnameable.contains(file) || w.in_hand.contains(file)) continue;
        const WatchCandidate fresh{entry.size, now, entry.modified, false};
        auto [candidate, added] = w.watch_candidates.try_emplace(file, fresh);
        if (added) continue;
        WatchCandidate& c = candidate->second;
        if (c.size != entry.size || c.modified != entry.modified) {
            c = fresh;
            continue;
        }
        if (entry.size == 0 || now - c.first_seen < seconds(kWatchSettleSeconds)) continue;
        if (!c.cut_short) {
            ready.push_back(WatchImportRequest{file, true});
        } else if (now - c.first_seen >= seconds(kWatchCutShortSeconds)) {
            ready.push_back(WatchImportRequest{file, false});
        }
    }
    queue_imports(app, std::move(ready));
}

// Places what one import job stored, in its order, as one undo step. A file whose
// data ended early stays a candidate and is not seen; every other becomes seen.
void take_in_import(BoardApp& app, WatchImportReply reply) {
    WatchState& w = app.watch;
    w.importing = false;
    std::size_t imported = 0;
    std::string last_imported;
    std::optional<std::string> unnameable_imported;  // shown, the first one
    std::unordered_set<std::string> handled;
    for (WatchImportResult& result : reply.results) {
        w.in_hand.erase(result.name);
        if (std::holds_alternative<watch_outcome::CutShort>(result.outcome)) {
            if (auto it = w.watch_candidates.find(result.name); it != w.watch_candidates.end()) {
                it->second.cut_short = true;
            }
            continue;
        }
        const std::string shown = lossy_utf8(result.name);
        if (const auto* failed = std::get_if<watch_outcome::Failed>(&result.outcome); failed && failed->retry) {
            set_status(app, "Can't import " + shown + ": " + failed->error);
            w.watch_candidates.erase(result.name);  // timed afresh by the next listing
            continue;
        }
        // Handled from now on, whatever happens next: a failing file is not tried again.
        const bool nameable = mark_seen(app, result.name);
        handled.insert(result.name);
        w.watch_candidates.erase(result.name);
        if (const auto* failed = std::get_if<watch_outcome::Failed>(&result.outcome)) {
            set_status(app, "Can't import " + shown + ": " + failed->error);
            continue;
        }
        if (!nameable && !unnameable_imported) unnameable_imported = shown;
        watch_outcome::Stored& stored = std::get<watch_outcome::Stored>(result.outcome);
        if (imported == 0) push_undo_snapshot(app);

        Item* frame = watch_frame(app);
        if (!frame) frame = &make_watch_frame(app);
        const Vec2 frame_pos = frame->pos;
        const float width = float(stored.size.width) * kWatchRowHeight / float(std::max(stored.size.height, 1u));
        const Vec2 local = place_in_rows(app.board.watch->cursor, width);

        Item image;
        image.id = app.board.next_id++;
        image.file = std::move(stored.file);
        image.pos = {frame_pos.x + kWatchContentInset.x + local.x, frame_pos.y + kWatchContentInset.y + local.y};
        image.size = {width, kWatchRowHeight};
        const Vec2 reach = {image.pos.x + image.size.x + kWatchFrameMargin - frame_pos.x,
                            image.pos.y + image.size.y + kWatchFrameMargin - frame_pos.y};
        frame->size = {std::max(frame->size.x, reach.x), std::max(frame->size.y, reach.y)};
        app.board.items.push_back(std::move(image));  // may move the frame; not used after

        ++imported;
        last_imported = shown;
    }
    if (!handled.empty()) {
        std::erase_if(app.board.watch->skipped, [&](const std::string& name) { return handled.contains(name); });
        mark_changed(app);  // the grown `seen` is the board's too: a close without changes writes nothing
    }
    if (imported == 0) return;
    const std::string what = imported == 1 ? last_imported : std::to_string(imported) + " images";
    std::string text = "Added " + what + " from " + folder_display_name(app.board.watch->path);
    if (unnameable_imported) {
        text += " \u00b7 " + *unnameable_imported +
                "'s name is not valid UTF-8, so the board cannot remember it: it comes in again when the board is next opened";
    }
    set_status(app, std::move(text));
}

}  // namespace

void start_watching_folder(BoardApp& app, const fs::path& folder) {
    std::error_code ec;
    const fs::path full = fs::absolute(folder, ec);
    const std::string shown = lossy_utf8((ec ? folder : full).native());
    // board.json holds text: a folder it cannot name would stop every later save.
    if (!is_valid_utf8(folder.native())) {
        set_status(app, "Can't watch " + shown + ": its name is not valid UTF-8");
        return;
    }
    Result<std::vector<WatchEntry>> listed = list_image_files(folder);
    if (!listed) {
        set_status(app, "Can't watch " + shown + ": " + listed.error());
        return;
    }
    WatchFolder watch;
    watch.path = folder;
    std::vector<std::string> unnameable;
    for (const WatchEntry& entry : *listed) {
        if (is_valid_utf8(entry.name)) {
            watch.seen.push_back(entry.name);
        } else {
            unnameable.push_back(entry.name);  // already there: left alone as well
        }
    }
    watch.skipped = watch.seen;
    app.board.watch = std::move(watch);
    app.watch.watch_candidates.clear();
    app.watch.watch_error.reset();
    reset_watch_jobs(app);
    app.watch.seen_unnameable.insert(unnameable.begin(), unnameable.end());
    mark_changed(app);
    set_status(app, "Watching " + folder_display_name(folder) + " \u00b7 new images will appear here");
}

void poll_watched_folder(BoardApp& app, FrameContext& frame) {
    keep_jobs_for_this_watch(app);
    WatchState& w = app.watch;
    if (std::optional<WatchImportReply> reply = take_app_reply(app, JobKind::WatchImport, w.import_channel)) {
        take_in_import(app, std::move(*reply));
    }
    if (std::optional<WatchListingReply> reply = take_app_reply(app, JobKind::WatchListing, w.listing_channel)) {
        w.listing = false;
        take_in_listing(app, std::move(*reply));
    }
    start_queued_import(app, frame.repaint);

    const MonoTime now = app.clock();
    const Duration since_listing = now - w.last_watch_poll;
    if (since_listing < seconds(kWatchPollSeconds)) {
        // A frame between two listings (input, a status message) leaves the next
        // listing where it was: 1.5 s after the last one, not 1.5 s after this frame.
        frame.repaint.request_repaint_after(seconds(kWatchPollSeconds) - since_listing);
        return;
    }
    if (w.listing) return;  // its reply asks for the frame that goes on
    frame.repaint.request_repaint_after(seconds(kWatchPollSeconds));
    w.last_watch_poll = now;
    if (Status started = start_app_job<WatchListingReply>(
            app, JobKind::WatchListing, w.listing_channel, frame.repaint,
            [folder = app.board.watch->path, now] { return WatchListingReply{now, list_image_files(folder)}; },
            [now](const JobFailure& failure) { return WatchListingReply{now, Error{failure.what}}; });
        !started) {
        w.watch_error = started.error();
        return;
    }
    w.listing = true;
}

void import_new_watched_files(BoardApp& app, std::span<const std::string> names) {
    if (!app.board.watch) return;
    keep_jobs_for_this_watch(app);
    std::vector<WatchImportRequest> requests;
    requests.reserve(names.size());
    for (const std::string& name : names) requests.push_back(WatchImportRequest{name, false});
    queue_imports(app, std::move(requests));
    start_queued_import(app, app.repaint);
}

bool watch_jobs_busy(const BoardApp& app) {
    return app.watch.listing || app.watch.importing || !app.watch.queued.empty();
}

void import_files_already_there(BoardApp& app) {
    if (!app.board.watch) return;
    // A name leaves `skipped` when its import's result is taken in, not before: a
    // close meanwhile waits for the import, and one that never ran leaves it offered.
    const std::vector<std::string> skipped = app.board.watch->skipped;
    import_new_watched_files(app, skipped);
}

void stop_watching(BoardApp& app) {
    app.board.watch.reset();
    app.watch.watch_candidates.clear();
    app.watch.watch_error.reset();
    reset_watch_jobs(app);
    mark_changed(app);
}

}  // namespace plume
