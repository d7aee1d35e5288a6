#pragma once
// Writing board.json on a thread of its own, so that a frame that autosaves pays only
// for the copy of the board it hands over. At most one write runs at a time; the UI
// thread starts it, polls it and waits for it, and nothing else touches the copy.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "base/repaint.h"
#include "base/result.h"
#include "board/records.h"

namespace plume {

class BoardWriter {
public:
    BoardWriter() = default;
    BoardWriter(BoardWriter&&) noexcept = default;
    // Waits for the write in flight before taking another's.
    BoardWriter& operator=(BoardWriter&& other) noexcept;
    BoardWriter(const BoardWriter&) = delete;
    BoardWriter& operator=(const BoardWriter&) = delete;
    // Waits for the write in flight: board.json is never left to a thread nobody owns.
    ~BoardWriter();

    // True from start() until the write's result has been taken.
    bool busy() const { return thread_.joinable(); }

    // Copies `board` and writes the copy to <folder>/board.json as save_board_json
    // does, on a new thread; asks `repaint` for a frame when it is done. Nothing
    // happens while busy(). The error is the system's when no thread could be started.
    // The copy is made over the last write's, whose strings and lists are reused, so a
    // board that changed little costs the frame little more than its bytes.
    Status start(std::filesystem::path folder, const Board& board, RepaintHandle repaint);

    // The finished write's result, taken once: nothing while none is in flight or it
    // is still writing.
    std::optional<Status> take_finished();

    // Waits for the write in flight and gives its result; nothing when none was.
    std::optional<Status> wait();

private:
    struct Shared {
        Board board;  // the copy being written; the thread's alone until it is joined
        std::atomic<bool> done{false};
        Status result;  // written by the thread before `done`, read after it
    };
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<Shared> spare_;  // the last write's, kept for the next copy
    std::thread thread_;
};

}  // namespace plume
