// The frame that starts an autosave against a frame of the same board that saves
// nothing, on a board of 100,000 items (about 50 MB of board.json): the whole per-frame
// update of the program, headless. The autosave's frame takes a copy of the board and
// hands it to the writing thread, so the two should differ by that copy alone.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/app_update.h"
#include "app/core/board_app.h"
#include "app/core/saving.h"
#include "app/jobs/view_images.h"
#include "base/files.h"
#include "board/board_folder.h"
#include "headless_frame.h"

namespace plume {
namespace {

constexpr int kColumns = 400;
constexpr int kRows = 250;  // 100,000 items
constexpr float kCell = 220.0f;
constexpr int kTextures = 1000;

const char* const kTagWords[] = {"tree", "red", "dark forest", "portrait", "sky", "hands", "armour", "studies"};

struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-autosave-bench") {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        app = board_app_new(dir);
        for (int i = 0; i < kColumns * kRows; ++i) {
            Item item;
            item.id = std::uint64_t(i + 1);
            item.pos = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
            item.size = {200, 150};
            switch (i % 10) {
                case 5:
                case 6:
                    item.kind = kind::Note{"A note of two lines about the reference it sits beside,\nitem " +
                                               std::to_string(i) + " of the board, with a few more words in it",
                                           std::uint8_t(i)};
                    break;
                case 7: item.kind = kind::Palette{{{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {90, 90, 90}}}; break;
                case 9:
                    item.kind = kind::Frame{"Frame of studies " + std::to_string(i)};
                    item.size = {210, 210};
                    break;
                default: {
                    char name[32];
                    std::snprintf(name, sizeof name, "%016x.jpg", unsigned(i % kTextures) * 2654435761u);
                    item.file = name;
                    const std::string key = view_texture_key(ViewMode::Plain, item.file);
                    if (!app.view_textures.contains(key)) {
                        Texture texture(&uploader, 0x1000 + std::uintptr_t(i), 256, 192);
                        app.view_textures.emplace(key, texture_state::Loaded{std::move(texture)});
                    }
                    break;
                }
            }
            for (int t = 0; t < 3; ++t) {
                if ((i + t) % (t + 2) == 0) item.tags.emplace_back(kTagWords[(i / 7 + t * 3) % 8]);
            }
            app.board.items.push_back(std::move(item));
        }
        app.board.next_id = std::uint64_t(kColumns * kRows + 1);
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        app.board.view = View{{0, 0}, zoom};
        app.show_help = false;
        for (int i = 0; i < 3; ++i) update_frame();  // settle note heights, fonts and the window level
        save_and_prune(app);
    }

    // One whole frame of the program; its duration in milliseconds.
    double update_frame() {
        const auto start = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        std::vector<ViewportCommand> viewport;
        FrameContext f{input, canvas, repaint.handle(), uploader, fonts, viewport};
        app_update(app, f);
        ImGui::Render();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    BoardApp app;
};

World& world() {
    static World w;
    return w;
}

// Each iteration one frame; its own time is the iteration's (the write of the
// autosave's thread is waited for outside it). The median frame is kept as `name`.
template <typename Before>
void frames(benchmark::State& state, const std::string& name, Before&& before) {
    World& w = world();
    std::vector<double> ms;
    for (auto _ : state) {
        before(w);
        const double frame = w.update_frame();
        state.SetIterationTime(frame / 1000.0);
        ms.push_back(frame);
        finish_pending_save(w.app);
    }
    std::sort(ms.begin(), ms.end());
    bench::g_ms[name] = ms.empty() ? 0.0 : ms[ms.size() / 2];
}

void BM_LoadedFrame(benchmark::State& state) {
    frames(state, "loaded", [](World& w) { w.app.dirty_since.reset(); });
}
void BM_AutosaveFrame(benchmark::State& state) {
    frames(state, "autosave", [](World& w) {
        // A change a second old: this frame starts the autosave.
        w.app.dirty_since = w.app.clock() - seconds(1.0);
        w.app.save_failure.reset();
    });
}
BENCHMARK(BM_LoadedFrame)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosaveFrame)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    auto& ms = plume::bench::g_ms;
    if (plume::bench::run_benchmarks(argc, argv, "autosave", "loaded")) {
        plume::Result<std::string> text = plume::read_whole_file(plume::world().dir / "board.json");
        std::printf("100000 items, board.json %.1f MB: autosave frame %.3f ms, loaded frame %.3f ms (medians)\n",
                    text ? double(text->size()) / 1e6 : 0.0, ms["autosave"], ms["loaded"]);
        plume::bench::print_ratio("autosave_frame_vs_loaded_frame", "autosave", "loaded");
    }
    return 0;
}
