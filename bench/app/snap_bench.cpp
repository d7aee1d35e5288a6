// One step of a move gesture with snapping on: 500 selected items dragged over a board
// of 5,000 (the snap targets, the snapping and the placement), headless, at
// zoom-to-fit where every item is a target, against one paint_board of the same board.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "app/canvas/canvas.h"
#include "app/canvas/pointer.h"
#include "app/canvas/snapping.h"
#include "app/core/board_app.h"
#include "base/repaint.h"
#include "headless_frame.h"
#include "platform/fonts.h"

namespace plume {
namespace {

constexpr int kColumns = 100;
constexpr int kRows = 50;  // 5,000 items
constexpr int kMoving = 500;
constexpr float kCell = 220.0f;
constexpr int kTextures = 1000;

struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-snap-bench") {
        // As the program's OpenGL 3.3 renderer declares: draw lists may pass 64k vertices.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        app = board_app_new(dir);
        for (int i = 0; i < kColumns * kRows; ++i) {
            Item item;
            item.id = std::uint64_t(i + 1);
            item.pos = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
            item.size = {200, 150};
            switch (i % 10) {
                case 5:
                    item.kind = kind::Note{"A note about item " + std::to_string(i), std::uint8_t(i)};
                    break;
                case 7:
                    item.kind = kind::Palette{{{200, 40, 40}, {40, 180, 60}, {40, 60, 200}}};
                    break;
                case 9:
                    item.kind = kind::Frame{"Frame " + std::to_string(i)};
                    item.size = {210, 210};
                    break;
                default:
                    item.file = "image" + std::to_string(i % kTextures) + ".png";
                    if (!app.view_textures.contains(view_texture_key(ViewMode::Plain, item.file))) {
                        app.view_textures.emplace(
                            view_texture_key(ViewMode::Plain, item.file),
                            texture_state::Loaded{Texture(&uploader, 0x1000 + std::uintptr_t(i), 256, 192)});
                    }
                    break;
            }
            if (i % 17 == 0) item.locked = true;
            app.board.items.push_back(std::move(item));
        }
        // The moving selection: a block of 500 unlocked items in the middle of the board.
        for (Item& item : app.board.items) {
            if (app.selection.size() < std::size_t(kMoving) && item.id > 2000 && !item.locked) {
                app.selection.insert(item.id);
            }
        }
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        app.board.view = View{{0, 0}, zoom};
        gesture::Move move{movable_start_positions(app.board.items, app.selection, {}), true, {}};
        app.gesture = std::move(move);
        input.buttons_down[std::size_t(PointerButton::Primary)] = true;
        input.pointer = ScreenPoint{640, 400};
        for (int i = 0; i < 3; ++i) paint_frame();  // settle note heights and fonts
    }

    // A frame of the painter alone, inside a window as the program paints it.
    void paint_frame() { HeadlessFrame::paint_frame(app); }
    // One step of the drag: the pointer moves by one point, back and forth.
    void gesture_step() {
        step = -step;
        input.pointer_delta = ScreenPoint{float(step), 0.5f * float(step)};
        std::vector<ViewportCommand> viewport;
        FrameContext f{input, canvas, repaint.handle(), uploader, fonts, viewport};
        pointer_gesture_step(app, f, canvas);
    }

    BoardApp app;
    int step = 1;
};

World& world() {
    static World w;
    return w;
}

void BM_SnapStep(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "snap", 1.0, [&] { w.gesture_step(); });
    if (!std::holds_alternative<gesture::Move>(w.app.gesture)) state.SkipWithError("the gesture ended");
}
void BM_PaintBoard(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "paint", 1.0, [&] { w.paint_frame(); });
}
BENCHMARK(BM_PaintBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    if (plume::bench::run_benchmarks(argc, argv, "snap", "paint")) {
        auto& ms = plume::bench::g_ms;
        std::printf("move step with snapping, 500 of 5000 items: %.3f ms; paint_board of the board: %.3f ms\n",
                    ms["snap"], ms["paint"]);
        plume::bench::print_ratio("snap_step_vs_paint", "snap", "paint");
    }
    return 0;
}
