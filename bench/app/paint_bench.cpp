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
#include "platform/fonts.h"
#include "base/repaint.h"

namespace plume {
namespace {

constexpr int kColumns = 50;
constexpr int kRows = 40;  // 2,000 items
constexpr float kCell = 220.0f;
constexpr int kTextures = 1000;

class NoUploads final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage&, const TextureOptions&) override { return Error{"not in benchmarks"}; }

private:
    void release(std::uintptr_t) override {}
};

// One ImGui context with the program's fonts and a board laid out in a grid.
struct World {
    World() {
        Result<UiFonts> built = build_ui_fonts(atlas);
        if (!built) std::abort();
        fonts = std::move(*built);
        context = ImGui::CreateContext(&atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("plumedeck-paint-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir / "images");
        app = board_app_new(dir);
        for (int i = 0; i < kColumns * kRows; ++i) {
            Item item;
            item.id = std::uint64_t(i + 1);
            item.pos = {float(i % kColumns) * kCell, float(i / kColumns) * kCell};
            item.size = {200, 150};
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
            if (i % 13 == 0) item.tags = {"tree", "red"};
            if (i % 17 == 0) item.locked = true;
            app.board.items.push_back(std::move(item));
        }
        for (int i = 0; i < 5; ++i) quad_frame();  // settle note heights and fonts
        paint_frame();
        paint_frame();
    }
    ~World() {
        ImGui::DestroyContext(context);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void fit() {
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        app.board.view = View{{0, 0}, zoom};
    }
    void zoom_in() { app.board.view = View{{-2000, -1500}, 1.0f}; }

    template <typename Body>
    void frame(Body&& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        body(*ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::Render();
    }
    void paint_frame() {
        frame([&](ImDrawList&) {
            std::vector<ViewportCommand> viewport;
            FrameContext f{input, canvas, repaint.handle(), uploader, fonts, viewport};
            paint_board(app, f, canvas);
        });
    }
    // The baseline: the same number of textured quads, where the items lie at zoom-to-fit.
    void quad_frame() {
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        frame([&](ImDrawList& draw) {
            for (int i = 0; i < kColumns * kRows; ++i) {
                const ImVec2 min(float(i % kColumns) * kCell * zoom, float(i / kColumns) * kCell * zoom);
                const ImVec2 max(min.x + 200 * zoom, min.y + 150 * zoom);
                draw.AddImageQuad(reinterpret_cast<ImTextureID>(0x1000 + std::uintptr_t(i % kTextures)), min,
                                  ImVec2(max.x, min.y), max, ImVec2(min.x, max.y));
            }
        });
    }

    ImFontAtlas atlas;
    UiFonts fonts;
    ImGuiContext* context = nullptr;
    NoUploads uploader;
    RepaintScheduler repaint{system_clock(), [] {}};
    FrameInput input;
    ScreenRect canvas{{0, 0}, {1280, 800}};
    std::filesystem::path dir;
    BoardApp app;
};

World& world() {
    static World w;
    return w;
}

std::map<std::string, double> g_ms;  // mean frame time of each benchmark

template <typename Run>
void measure(benchmark::State& state, const std::string& name, Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) run();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_ms[name] = ms / double(state.iterations());
}

void BM_PaintZoomToFit(benchmark::State& state) {
    World& w = world();
    w.fit();
    measure(state, "fit", [&] { w.paint_frame(); });
}
void BM_PaintZoomedIn(benchmark::State& state) {
    World& w = world();
    w.zoom_in();
    measure(state, "zoomed", [&] { w.paint_frame(); });
}
void BM_TwoThousandQuads(benchmark::State& state) {
    World& w = world();
    measure(state, "quads", [&] { w.quad_frame(); });
}
BENCHMARK(BM_TwoThousandQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomToFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomedIn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& ms = plume::g_ms;
    if (ms.contains("quads") && ms.contains("fit") && ms.contains("zoomed")) {
        std::printf("paint_board, 2000 items: %.3f ms at zoom-to-fit, %.3f ms zoomed in; 2000 quads: %.3f ms\n",
                    ms["fit"], ms["zoomed"], ms["quads"]);
        std::printf("ratio paint_vs_quads %.3f\n", ms["fit"] / ms["quads"]);
        std::printf("ratio paint_zoomed_vs_quads %.3f\n", ms["zoomed"] / ms["quads"]);
    }
    return 0;
}
