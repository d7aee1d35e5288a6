#include "app/core/board_writer.h"

#include <system_error>
#include <utility>

#include "board/board_folder.h"

namespace plume {

BoardWriter& BoardWriter::operator=(BoardWriter&& other) noexcept {
    if (this != &other) {
        (void)wait();
        shared_ = std::move(other.shared_);
        spare_ = std::move(other.spare_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

BoardWriter::~BoardWriter() { (void)wait(); }

Status BoardWriter::start(std::filesystem::path folder, const Board& board, RepaintHandle repaint) {
    if (busy()) return {};
    std::unique_ptr<Shared> shared = spare_ ? std::move(spare_) : std::make_unique<Shared>();
    shared->board = board;
    shared->done.store(false, std::memory_order_relaxed);
    shared->result = Status::success();
    Shared* state = shared.get();
    try {
        thread_ = std::thread([state, folder = std::move(folder), repaint = std::move(repaint)] {
            state->result = save_board_json(folder, state->board);
            state->done.store(true, std::memory_order_release);
            repaint.request_repaint();
        });
    } catch (const std::system_error& error) {
        spare_ = std::move(shared);
        return Error{error.what()};
    }
    shared_ = std::move(shared);
    return {};
}

std::optional<Status> BoardWriter::take_finished() {
    if (!busy() || !shared_->done.load(std::memory_order_acquire)) return std::nullopt;
    return wait();
}

std::optional<Status> BoardWriter::wait() {
    if (!busy()) return std::nullopt;
    thread_.join();
    std::optional<Status> result = std::move(shared_->result);
    spare_ = std::move(shared_);
    return result;
}

}  // namespace plume
