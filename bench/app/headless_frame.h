#pragma once
// What the headless app benchmarks share: an ImGui context with the program's fonts over
// a 1280 x 800 canvas and a scratch board folder, frames painted the way the program
// paints them, the mean time of each measured unit of work, and the ratio lines printed
// after the runs.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "app/canvas/canvas.h"
#include "app/canvas/overlays.h"
#include "app/core/board_app.h"
#include "base/repaint.h"
#include "platform/fonts.h"

namespace plume::bench {

// Textures that never reach a GPU.
class NoUploads final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage&, const TextureOptions&) override { return Error{"not in benchmarks"}; }

private:
    void release(std::uintptr_t) override {}
};

// One ImGui context with the program's fonts, and a fresh folder with an images folder
// under the system's temporary folder, named "<name>-<random number>", removed at the end.
struct HeadlessFrame {
    explicit HeadlessFrame(const std::string& name) {
        Result<UiFonts> built = build_ui_fonts(atlas);
        if (!built) std::abort();
        fonts = std::move(*built);
        context = ImGui::CreateContext(&atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir / "images");
    }
    ~HeadlessFrame() {
        ImGui::DestroyContext(context);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    HeadlessFrame(const HeadlessFrame&) = delete;
    HeadlessFrame& operator=(const HeadlessFrame&) = delete;

    // One frame with a window over the whole canvas, as the program paints it; `body`
    // draws into that window's draw list.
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
    // A frame of the canvas's painting alone on `app`: the board, then its overlays.
    void paint_frame(BoardApp& app) {
        frame([&](ImDrawList&) {
            std::vector<ViewportCommand> viewport;
            FrameContext f{input, canvas, repaint.handle(), uploader, fonts, viewport};
            paint_board(app, f, canvas);
            paint_canvas_overlays(app, f, canvas);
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
};

// The mean time in milliseconds of each measured unit of work, by name.
inline std::map<std::string, double> g_ms;

// Runs `run` for every iteration of `state` and keeps the mean time of one unit of work
// as `name`, when an iteration does `units_per_iteration` of them.
template <typename Run>
void measure(benchmark::State& state, const std::string& name, double units_per_iteration, Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) run();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_ms[name] = ms / (double(state.iterations()) * units_per_iteration);
}

// Runs the benchmarks the command line selects. True when both `ours` and `baseline`
// were measured.
inline bool run_benchmarks(int argc, char** argv, const std::string& ours, const std::string& baseline) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_ms.contains(ours) && g_ms.contains(baseline);
}

// Prints "ratio <name> <ours / baseline>" with `decimals` decimals.
inline void print_ratio(const std::string& name, const std::string& ours, const std::string& baseline,
                        int decimals = 3) {
    std::printf("ratio %s %.*f\n", name.c_str(), decimals, g_ms[ours] / g_ms[baseline]);
}

}  // namespace plume::bench
