#include "app/core/board_writer.h"

#include <system_error>
#include <utility>

#include "board/board_folder.h"

namespace plume {

BoardWriter& BoardWriter::operator=(BoardWriter&& other) noexcept {
    if (this != &other) {
        (void)wait();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

BoardWriter::~BoardWriter() { (void)wait(); }

Status BoardWriter::start(std::filesystem::path folder, Board board, RepaintHandle repaint) {
    if (busy()) return {};
    auto shared = std::make_unique<Shared>();
    Shared* state = shared.get();
    try {
        thread_ = std::thread([state, folder = std::move(folder), board = std::move(board), repaint = std::move(repaint)] {
            state->result = save_board_json(folder, board);
            state->done.store(true, std::memory_order_release);
            repaint.request_repaint();
        });
    } catch (const std::system_error& error) {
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
    shared_.reset();
    return result;
}

}  // namespace plume
