// Writing and reading a board of 10,000 items with tags and notes, against
// nlohmann::json doing the same work on the same text: dump(2) of the equivalent
// document and parse of our text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "board/board_json.h"

namespace {

using plume::Board;

// Seed 7 makes every run build the same board. With i % 4, half the items are images, a quarter
// are notes and a quarter are palettes. Some words hold a quote, a newline, a tab or bytes above
// 0x7F, so both writers must escape text.
Board make_board(std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-5000.0f, 5000.0f);
    std::uniform_real_distribution<float> extent(20.0f, 900.0f);
    const char* words[] = {"light", "sky", "portrait", "hands", "caf\xc3\xa9", "forest", "\xe6\xa3\xae", "red",
                           "anatomy", "study", "\"quoted\"", "line\nbreak", "tab\there", "fabric"};
    const auto word = [&] { return std::string(words[rng() % std::size(words)]); };
    Board b;
    b.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        plume::Item item;
        item.id = i;
        item.pos = {coord(rng), coord(rng)};
        item.size = {extent(rng), extent(rng)};
        switch (i % 4) {
            case 0:
            case 1: {
                char name[32];
                // 16 hex digits plus ".png" and the terminator take 21 bytes, well inside the
                // 32-byte buffer; the product wraps in 64 bits.
                std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(rng()) * 2654435761ull);
                item.file = name;
                item.rotation = static_cast<std::uint8_t>(rng() % 4);
                // The index runs from 0 to 5, so kAllAnalyses needs at least six entries.
                item.analysis = plume::kAllAnalyses[rng() % 6];
                // Every multiple of 8 is also a multiple of 4, so only image items get a crop.
                if (i % 8 == 0) item.crop = {0.125f, 0.0f, 0.9f, 0.75f};
                break;
            }
            case 2: {
                std::string text;
                for (int w = 0; w < 16; ++w) text += word() + ' ';
                item.kind = plume::kind::Note{text, static_cast<std::uint8_t>(rng() % 5)};
                break;
            }
            default:
                item.kind = plume::kind::Palette{{{12, 40, 200}, {255, 255, 0}, {3, 4, 5}, {90, 80, 70}}};
                break;
        }
        // Zero to three tags per item, drawn from the same word list.
        for (std::size_t t = rng() % 4; t > 0; --t) item.tags.push_back(word());
        // With 10,000 items this pins 200 of them (ids 0, 50, 100 and so on).
        if (i % 50 == 0) item.pinned = plume::PinnedRect{10.5f, 20.25f, 300.0f, 200.0f};
        b.items.push_back(std::move(item));
    }
    b.view = {{640.0f, 400.0f}, 0.75f};
    b.next_id = count;
    return b;
}

// The function-local statics are built once, on first use. The text is our own serialization,
// dereferenced as if it succeeded. The document parses that text, so nlohmann works on the same
// content.
const Board& board() {
    static const Board b = make_board(10000);
    return b;
}
const std::string& text() {
    static const std::string t = *plume::serialize_board(board());
    return t;
}
const nlohmann::json& document() {
    static const nlohmann::json d = nlohmann::json::parse(text());
    return d;
}

void BM_write_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto out = plume::serialize_board(board());
        benchmark::DoNotOptimize(out);
    }
    // Every benchmark divides by our text's length, even dump(2), whose output may differ. This
    // keeps the bytes-per-second figures on one denominator.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
void BM_write_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = document().dump(2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
void BM_read_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto b = plume::deserialize_board(text());
        // A failed parse marks the run as errored, and the reporter then drops it from the ratios.
        if (!b) state.SkipWithError(b.error().c_str());
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
void BM_read_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        auto d = nlohmann::json::parse(text());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

// Repeated, and compared by the median CPU time, so that other work on a shared
// machine disturbs the ratios as little as possible.
BENCHMARK(BM_write_ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_write_nlohmann)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_read_ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_read_nlohmann)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// Prints the usual table and keeps each benchmark's median CPU time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text, so the ratio lines printed afterwards start their lines.
    RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    // Only error-free "median" aggregates are stored, keyed by function name without the
    // repetition suffix, in the display unit. The runs are then passed on so the usual table still
    // prints.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
                seconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns -1 when either median is missing or the base is not positive. For example, 12 ms
    // against 30 ms gives 0.400.
    double ratio(const std::string& ours, const std::string& theirs) const {
        const auto a = seconds_.find(ours);
        const auto b = seconds_.find(theirs);
        if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return -1;
        return a->second / b->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program before the 10,000-item board is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("board of %zu items, %zu bytes of board.json\n", board().items.size(), text().size());
    // The document is built ahead of the runs, so its parse cost never falls into the first
    // iterations of BM_write_nlohmann. The board and text were already built by the printf above.
    document();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("ratio json_read_vs_nlohmann %.3f\n", reporter.ratio("BM_read_ours", "BM_read_nlohmann"));
    std::printf("ratio json_write_vs_nlohmann %.3f\n", reporter.ratio("BM_write_ours", "BM_write_nlohmann"));
    return 0;
}
