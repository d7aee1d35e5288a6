// The search bar's work in one frame on a board of 10,000 items with tags, notes and
// frame titles (the hits, the board's tag counts and the painter's dimming test of
// every item), against one headless paint_board of the same board without a query.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "app/core/board_app.h"
#include "app/jobs/view_images.h"
#include "app/organize/search.h"
#include "app/organize/tags.h"
#include "headless_frame.h"

namespace plume {
namespace {

constexpr int kColumns = 100;
constexpr int kRows = 100;  // 10,000 items
constexpr float kCell = 220.0f;
constexpr int kTextures = 1000;

const char* const kTagWords[] = {"tree", "red", "dark forest", "portrait", "sky", "Études", "hands", "armour"};

struct World : bench::HeadlessFrame {
    World() : HeadlessFrame("plumedeck-search-bench") {
        // As the OpenGL renderer does: draw lists past 65,536 vertices are drawn in parts.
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
                    item.kind = kind::Note{"A note of two lines\nabout the Forest and item " + std::to_string(i),
                                           std::uint8_t(i)};
                    break;
                case 7: item.kind = kind::Palette{{{200, 40, 40}, {40, 180, 60}, {40, 60, 200}}}; break;
                case 9:
                    item.kind = kind::Frame{"Frame \u00e9tude " + std::to_string(i)};
                    item.size = {210, 210};
                    break;
                default:
                    item.file = "image" + std::to_string(i % kTextures) + ".png";
                    if (const std::string key = view_texture_key(ViewMode::Plain, item.file);
                        !app.view_textures.contains(key)) {
                        Texture texture(&uploader, 0x1000 + std::uintptr_t(i), 256, 192);
                        app.view_textures.emplace(key, texture_state::Loaded{std::move(texture)});
                    }
                    break;
            }
            for (int t = 0; t < 3; ++t) {
                if ((i + t) % (t + 2) == 0) item.tags.emplace_back(kTagWords[(i / 7 + t * 3) % 8]);
            }
            app.board.items.push_back(std::move(item));
        }
        const float zoom = std::min(1280.0f / (kColumns * kCell), 800.0f / (kRows * kCell));
        app.board.view = View{{0, 0}, zoom};
        for (int i = 0; i < 3; ++i) paint_frame(app);  // settle note heights and fonts
    }

    // What the frame adds while the bar is open with `query`: the hits and tag counts
    // of the bar, and the dimming test the painter makes of every item.
    std::size_t search_work(const std::optional<std::string>& query) {
        std::size_t sink = 0;
        if (query_has_words(*query)) {
            sink += collect_search_hits(app.board.items, *query, app.search_bar.lowered_texts).size();
        }
        sink += count_tags(app.board.items).size();
        for (const Item& item : app.board.items) sink += app.search_bar.dimming.dimmed(item, query) ? 1 : 0;
        return sink;
    }

    BoardApp app;
};

World& world() {
    static World w;
    return w;
}

void BM_Paint(benchmark::State& state) {
    World& w = world();
    w.app.search_bar.search_query.reset();
    bench::measure(state, "paint", 1.0, [&] { w.paint_frame(w.app); });
}
void BM_SearchOneWord(benchmark::State& state) {
    World& w = world();
    const std::optional<std::string> query = "tre";
    bench::measure(state, "search", 1.0, [&] { benchmark::DoNotOptimize(w.search_work(query)); });
}
void BM_SearchTwoWords(benchmark::State& state) {
    World& w = world();
    const std::optional<std::string> query = "Dark fore";
    bench::measure(state, "search2", 1.0, [&] { benchmark::DoNotOptimize(w.search_work(query)); });
}
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plume

int main(int argc, char** argv) {
    auto& ms = plume::bench::g_ms;
    if (plume::bench::run_benchmarks(argc, argv, "search", "paint") && ms.contains("search2")) {
        std::printf("10000 items: search work %.3f ms (one word), %.3f ms (two words); paint_board %.3f ms\n",
                    ms["search"], ms["search2"], ms["paint"]);
        plume::bench::print_ratio("search_frame_vs_paint", "search", "paint");
        plume::bench::print_ratio("search_two_words_frame_vs_paint", "search2", "paint");
    }
    return 0;
}
