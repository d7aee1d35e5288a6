/*
 * Runs one board.json write at a time on a background job and hands its result back to the UI
 * thread. start() fills a Shared block with a copy of the board, reusing the spare block left by
 * the last write, and the job writes that copy, stores its Status under the mutex, sets done,
 * wakes waiters and asks for a frame. take_finished() polls without blocking, while wait() blocks;
 * both then park the block in spare_, which ends busy().
 */
#include "app/core/board_writer.h"

#include <utility>

#include "app/jobs/background_job.h"
#include "board/board_folder.h"

namespace plume {

BoardWriter& BoardWriter::operator=(BoardWriter&& other) noexcept {
    if (this != &other) {
        (void)wait();
        shared_ = std::move(other.shared_);
        spare_ = std::move(other.spare_);
    }
    return *this;
}

BoardWriter::~BoardWriter() { (void)wait(); }

Status BoardWriter::start(std::filesystem::path folder, const Board& board, RepaintHandle repaint) {
    if (busy()) return {};
    std::shared_ptr<Shared> shared = spare_ ? std::move(spare_) : std::make_shared<Shared>();
    shared->board = board;
    shared->done = false;
    shared->result = Status::success();
    Status started = start_job_of_kind(JobKind::Autosave, [shared, folder = std::move(folder),
                                                           repaint = std::move(repaint)] {
        // A failure the job boundary catches becomes an Error carrying the failure's text instead
        // of escaping the thread.
        Status result = run_in_job_boundary<Status>([&] { return save_board_json(folder, shared->board); },
                                                    [](const JobFailure& failure) { return Error{failure.what}; });
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            // The result is stored before done, under the same lock, so whoever sees done also
            // sees the result.
            shared->done = true;
        }
        shared->ended.notify_all();
        repaint.request_repaint();
    });
    if (!started) {
        // Keeping the block as spare leaves busy() false, so the caller can write the board itself
        // on this thread.
        spare_ = std::move(shared);
        return started;
    }
    shared_ = std::move(shared);
    return {};
}

std::optional<Status> BoardWriter::take_finished() {
    if (!busy()) return std::nullopt;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->done) return std::nullopt;
    }
    return wait();
}

std::optional<Status> BoardWriter::wait() {
    if (!busy()) return std::nullopt;
    std::optional<Status> result;
    {
        std::unique_lock lock(shared_->mutex);
        // The predicate also covers a job that finished before this wait began.
        shared_->ended.wait(lock, [this] { return shared_->done; });
        result = std::move(shared_->result);
    }
    spare_ = std::move(shared_);
    return result;
}

}  // namespace plume
