// Frame cost of the canvas painter on a board of 2,000 items (images with loaded
// textures, notes, palettes, frames), headless, at zoom-to-fit and zoomed in, against
// a frame that only adds 2,000 textured quads to the same draw list.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "app/core/board_app.h"
#include "app/canvas/canvas.h"
#include "app/jobs/view_images.h"
#include "headless_frame.h"
#include "platform/fonts.h"
#include "base/repaint.h"

namespace plume {
namespace {

// The grid has 50 columns by 40 rows, 2,000 items. Each item is 200 x 150 inside a 220 pitch, so
// neighbours never overlap.
constexpr int kColumns = 50;
constexpr int kRows = 40;  // 2,000 items
constexpr float kCell = 220.0f;
// Image items name one of 1,000 files by i % 1000, so items 3 and 1003 share image3.png and its
// one texture.
constexpr int kTextures = 1000;

// One ImGui context with the program's fonts and a board laid out in a grid.
struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-paint-bench") {
        app = board_app_new(dir);
        for (int i = 0; i < kColumns * kRows; ++i) {
            Item item;
            item.id = std::uint64_t(i + 1);
            item.pos = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
            item.size = {200, 150};
            // By i % 10, remainders 0 to 4 are images (1,000 items), 5 and 6 notes, 7 and 8
            // palettes (400 each), and 9 frames (200).
            switch (i % 10) {
                case 5:
                case 6:
                    item.kind = kind::Note{"A note of two lines\nabout item " + std::to_string(i), std::uint8_t(i)};
                    break;
                case 7:
                case 8:
                    item.kind = kind::Palette{{{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {240, 240, 240}, {9, 9, 9}}};
                    break;
                case 9:
                    item.kind = kind::Frame{"Frame " + std::to_string(i)};
                    item.size = {210, 210};
                    break;
                default:
                    item.file = "image" + std::to_string(i % kTextures) + ".png";
                    item.rotation = std::uint8_t(i % 4);
                    if (!app.view_textures.contains(item.file)) {
                        app.view_textures.emplace(view_texture_key(ViewMode::Plain, item.file),
                                                  texture_state::Loaded{Texture(&uploader, 0x1000 + std::uintptr_t(i), 256, 192)});
                    }
                    break;
            }
            // Every 13th item gets tags and every 17th is locked, so the painter also draws those
            // cases.
            if (i % 13 == 0) item.tags = {"tree", "red"};
            if (i % 17 == 0) item.locked = true;
            app.board.items.push_back(std::move(item));
        }
        // The two paint frames after the warm-up quad frames mean that the first timed paint is
        // not the program's first.
        for (int i = 0; i < 5; ++i) quad_frame();  // settle note heights and fonts
        paint_frame();
        paint_frame();
    }

    void fit() {
        // The worked numbers are 1280 / 11000 ≈ 0.116 and 800 / 8800 ≈ 0.091. The rows win, so the
        // whole grid is about 1,000 x 800 at the smaller zoom.
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        app.board.view = View{{0, 0}, zoom};
    }
    void zoom_in() { app.board.view = View{{-2000, -1500}, 1.0f}; }

    void paint_frame() { HeadlessFrame::paint_frame(app); }
    // The baseline: the same number of textured quads, where the items lie at zoom-to-fit.
    void quad_frame() {
        // The zoom is the same as in fit(), so each quad covers the screen rectangle its item
        // covers there. This frame does not read app.board.view, so fit() and zoom_in() leave it
        // unchanged.
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        frame([&](ImDrawList& draw) {
            for (int i = 0; i < kColumns * kRows; ++i) {
                const ImVec2 min(float(i % kColumns) * kCell * zoom, float(i / kColumns) * kCell * zoom);
                const ImVec2 max(min.x + 200 * zoom, min.y + 150 * zoom);
                // The texture handles cycle over 1,000 values, like the image items' files.
                draw.AddImageQuad(reinterpret_cast<ImTextureID>(0x1000 + std::uintptr_t(i % kTextures)), min,
                                  ImVec2(max.x, min.y), max, ImVec2(min.x, max.y));
            }
        });
    }

    BoardApp app;
};

// The world is built once, on first use, and shared by all three benchmarks. Each paint benchmark
// sets its own view before measuring, because the previous benchmark leaves its view in place.
World& world() {
    static World w;
    return w;
}

void BM_PaintZoomToFit(benchmark::State& state) {
    World& w = world();
    w.fit();
    bench::measure(state, "fit", 1.0, [&] { w.paint_frame(); });
}
void BM_PaintZoomedIn(benchmark::State& state) {
    World& w = world();
    w.zoom_in();
    bench::measure(state, "zoomed", 1.0, [&] { w.paint_frame(); });
}
void BM_TwoThousandQuads(benchmark::State& state) {
    World& w = world();
    bench::measure(state, "quads", 1.0, [&] { w.quad_frame(); });
}
BENCHMARK(BM_TwoThousandQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomToFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomedIn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    auto& ms = plume::bench::g_ms;
    // The summary needs all three figures. The zoomed one is checked here because the call names
    // only fit and quads.
    if (plume::bench::run_benchmarks(argc, argv, "fit", "quads") && ms.contains("zoomed")) {
        std::printf("paint_board, 2000 items: %.3f ms at zoom-to-fit, %.3f ms zoomed in; 2000 quads: %.3f ms\n",
                    ms["fit"], ms["zoomed"], ms["quads"]);
        plume::bench::print_ratio("paint_vs_quads", "fit", "quads");
        plume::bench::print_ratio("paint_zoomed_vs_quads", "zoomed", "quads");
    }
    return 0;
}
