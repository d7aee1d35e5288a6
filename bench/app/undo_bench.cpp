// One undo or redo step on a board of 10,000 items with a full history and a
// selection, against writing the same board's board.json text into memory. A held
// Ctrl+Z runs one step per key repeat, so a step must stay far below a save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/core/board_app.h"
#include "app/edit/undo.h"
#include "board/board_json.h"
#include "headless_frame.h"

namespace plume {
namespace {

constexpr int kItems = 10'000;
constexpr int kSnapshots = 40;  // enough to undo into; 200 of these would only cost memory

struct World {
    World() {
        for (int i = 0; i < kItems; ++i) {
            Item item;
            item.id = std::uint64_t(i);
            item.pos = {float(i % 100) * 220.0f, float(i / 100) * 220.0f};
            item.size = {200, 150};
            switch (i % 10) {
                case 5:
                case 6:
                    item.kind = kind::Note{"A note of two lines\nabout item " + std::to_string(i), std::uint8_t(i % 5)};
                    break;
                case 7:
                    item.kind = kind::Palette{{{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {240, 240, 240}, {9, 9, 9}}};
                    break;
                case 9:
                    item.kind = kind::Frame{"Frame " + std::to_string(i)};
                    break;
                default:
                    item.file = "0123456789abcdef.png";
                    item.rotation = std::uint8_t(i % 4);
                    item.crop = CropRect{0.1f, 0.1f, 0.9f, 0.9f};
                    break;
            }
            if (i % 13 == 0) item.tags = {"tree", "red"};
            app.board.items.push_back(std::move(item));
        }
        app.board.next_id = kItems;
        for (int i = 0; i < kSnapshots; ++i) {
            push_undo_snapshot(app);
            app.board.items[std::size_t(i)].pos.x += 1.0f;
        }
        for (int i = 0; i < 200; ++i) app.selection.insert(std::uint64_t(i * 37));
    }
    BoardApp app;
};

World& world() {
    static World w;
    return w;
}

// Each iteration is one undo and one redo, so the board ends as it started.
void BM_UndoRedoStep(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "step", 2.0, [&] {
        undo(w.app);
        redo(w.app);
        benchmark::DoNotOptimize(w.app.board.items.data());
    });
}

void BM_SerializeBoard(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "serialize", 1.0, [&] {
        Result<std::string> text = serialize_board(w.app.board);
        benchmark::DoNotOptimize(text);
    });
}

BENCHMARK(BM_UndoRedoStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeBoard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    if (plume::bench::run_benchmarks(argc, argv, "step", "serialize")) {
        auto& ms = plume::bench::g_ms;
        std::printf("undo or redo, 10000 items: %.4f ms a step; serialize_board of the same board: %.3f ms\n",
                    ms["step"], ms["serialize"]);
        plume::bench::print_ratio("undo_vs_serialize", "step", "serialize", 4);
    }
    return 0;
}
