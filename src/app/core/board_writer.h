#pragma once
// Writing board.json on a background job's thread, so that a frame that autosaves pays
// only for the copy of the board it hands over (not even for making a thread). At most
// one write runs at a time; the UI thread starts it, polls it and waits for it, and
// nothing else touches the copy.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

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
    // Waits for the write in flight: nothing writes board.json once the writer is gone.
    ~BoardWriter();

    // True from start() until the write's result has been taken.
    bool busy() const { return shared_ != nullptr; }

    // Copies `board` and writes the copy to <folder>/board.json as save_board_json
    // does, as a background job; asks `repaint` for a frame when it is done. Nothing
    // happens while busy(). The error is the system's when the job could not start.
    // The copy is made over the last write's, whose strings and lists are reused, so a
    // board that changed little costs the frame little more than its bytes.
    Status start(std::filesystem::path folder, const Board& board, RepaintHandle repaint);

    // The finished write's result, taken once: nothing while none is in flight or it
    // is still writing.
    std::optional<Status> take_finished();

    // Waits for the write in flight and gives its result; nothing when none was.
    std::optional<Status> wait();

private:
    // Held by the job too, which may let go of it only after the write has ended.
    struct Shared {
        Board board;  // the copy being written; the job's alone until `done`
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;  // under `mutex`
        Status result;      // written by the job before `done`, read after it
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Shared> spare_;  // the last write's, kept for the next copy
};

}  // namespace plume
