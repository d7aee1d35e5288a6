#pragma once
// Generated pictures for the benchmarks, JPEG encoding of them, and a reporter that
// prints ratio lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/image.h"

namespace plume::bench {

// Smooth colour fields with grain, different for every seed, roughly like a photo.
RgbaImage generated_photo(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
std::vector<std::uint8_t> encode_jpeg(const RgbaImage& image, int quality);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The console output, plus the real time per iteration of every run by name, so the
// program can print "ratio <name> <ours/baseline>" after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the ratio lines that follow must start their lines.
    RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    // Seconds per iteration of the run; 0 when it did not run.
    double seconds(const std::string& run_name) const;
    // Prints the ratio line when both runs exist.
    void print_ratio(const std::string& name, const std::string& ours, const std::string& baseline) const;

private:
    std::map<std::string, double> seconds_;
};

// Runs the registered benchmarks with the reporter; false when arguments were bad.
bool run_benchmarks(int argc, char** argv, RatioReporter& reporter);

}  // namespace plume::bench
