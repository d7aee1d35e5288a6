#pragma once
// The whole program's frames without a window, drawn when the program's loop would draw
// them: a frame as soon as a job's reply (or any request due at once) wakes the loop, one
// at the time a delayed request names, two settling frames a sixtieth of a second apart
// after a frame with input, and a second frame right after the first. Textures are made
// at once and never reach a GPU, so a view taken in is Loaded and drawn in the same
// frame, as the real uploader gives it when it has no upload thread of its own.
#include <imgui.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/core/app_update.h"
#include "app/core/board_app.h"
#include "app/jobs/jobs.h"
#include "headless_frame.h"
#include "support/wait.h"
#include "base/thread_priority.h"

namespace plume::bench {

// Textures made at once, each with an id of its own, on no GPU.
class InstantTextures final : public TextureUploader {
public:
    Result<Texture> upload(const RgbaImage& image, const TextureOptions&) override {
        return Texture(this, ++last_id_, image.width, image.height);
    }

private:
    void release(std::uintptr_t) override {}
    std::uintptr_t last_id_ = 0x1000;
};

using SteadyTime = std::chrono::steady_clock::time_point;

inline double ms_between(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the calling thread has used so far: its processor time, the page faults it took
// and how often it gave up the processor, waiting (voluntary) or pushed off (involuntary).
struct ThreadUse {
    double cpu_ms = 0;
    long minor_faults = 0;
    long major_faults = 0;
    long waits = 0;
    long preemptions = 0;

    static ThreadUse now() {
        ThreadUse use;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        use.cpu_ms = double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        use.minor_faults = usage.ru_minflt;
        use.major_faults = usage.ru_majflt;
        use.waits = usage.ru_nvcsw;
        use.preemptions = usage.ru_nivcsw;
        return use;
    }
    ThreadUse operator-(const ThreadUse& before) const {
        return {cpu_ms - before.cpu_ms, minor_faults - before.minor_faults, major_faults - before.major_faults,
                waits - before.waits, preemptions - before.preemptions};
    }
};

// One frame the loop drew.
struct LoopFrame {
    SteadyTime start;
    SteadyTime end;
    ThreadUse use;                // what the frame used of the UI thread
    std::size_t views_drawn = 0;  // Loaded view textures of the app among the frame's draw commands
    double ms() const { return ms_between(start, end); }
    // "12.3 ms (cpu 1.2 ms, 40 faults, 1 wait, 0 preemptions)"
    std::string describe() const {
        char text[160];
        std::snprintf(text, sizeof text, "%.2f ms (cpu %.2f ms, %ld page faults, %ld waits, %ld preemptions)", ms(),
                      use.cpu_ms, use.minor_faults + use.major_faults, use.waits, use.preemptions);
        return text;
    }
};

// One loop over one application (its jobs wake this loop), on the ImGui context of
// `headless`.
class FrameLoop {
public:
    explicit FrameLoop(HeadlessFrame& headless)
        : headless_(headless), repaint_(system_clock(), [this] {
              {
                  std::lock_guard lock(mutex_);
                  woken_ = true;
              }
              woken_cv_.notify_all();
          }) {}
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;
    ~FrameLoop() { repaint_.shut_down(); }

    RepaintHandle repaint() const { return repaint_.handle(); }
    const ScreenRect& canvas() const { return headless_.canvas; }

    // Sleeps as the program's loop does until a frame is due; false when none is due by `until`.
    bool wait_for_frame(SteadyTime until) {
        for (;;) {
            const std::optional<MonoTime> due = repaint_.deadline();
            const SteadyTime now = std::chrono::steady_clock::now();
            if (due && *due <= now) return true;
            if (now >= until) return false;
            std::unique_lock lock(mutex_);
            woken_cv_.wait_until(lock, due ? std::min(*due, until) : until, [this] { return woken_; });
            woken_ = false;
        }
    }

    // One frame of the program on `app`: the per-frame update between NewFrame and Render.
    LoopFrame frame(BoardApp& app, const FrameInput& input = {}) {
        repaint_.clear();
        LoopFrame f;
        const ThreadUse before = ThreadUse::now();
        f.start = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        std::vector<ViewportCommand> viewport;
        FrameContext context{input, headless_.canvas, repaint_.handle(), textures_, headless_.fonts, viewport};
        app_update(app, context);
        ImGui::Render();
        f.end = std::chrono::steady_clock::now();
        f.use = ThreadUse::now() - before;
        f.views_drawn = views_drawn(app);
        if (first_) {
            first_ = false;
            repaint_.handle().request_repaint_after(seconds(0.0));  // the window shows: painted again
        }
        const bool had_input = !input.events.empty() || !input.dropped_files.empty() ||
                               input.pointer_delta != ScreenPoint{} || input.scroll != ScreenPoint{};
        if (had_input) settle_ = 2;
        if (settle_ > 0) {
            --settle_;
            repaint_.handle().request_repaint_after(seconds(1.0 / 60.0));
        }
        return f;
    }

    // Frames as they come due, each handed to `seen`, until `done` holds after one of
    // them; false when it did not by `until`.
    bool frames_until(BoardApp& app, SteadyTime until, const std::function<bool(const LoopFrame&)>& done,
                      const std::function<void(const LoopFrame&)>& seen = {}) {
        while (wait_for_frame(until)) {
            const LoopFrame f = frame(app);
            if (seen) seen(f);
            if (done(f)) return true;
        }
        return false;
    }

    // Frames as they come due until none has come for `quiet` and every job has ended.
    bool settle(BoardApp& app, std::chrono::milliseconds quiet, SteadyTime until,
                const std::function<void(const LoopFrame&)>& seen = {}) {
        for (;;) {
            const SteadyTime now = std::chrono::steady_clock::now();
            if (now >= until) return false;
            if (!wait_for_frame(std::min(now + quiet, until))) {
                if (jobs_unfinished() == 0 && !repaint_.deadline()) return true;
                continue;
            }
            const LoopFrame f = frame(app);
            if (seen) seen(f);
        }
    }

private:
    // How many of the app's Loaded view textures the frame's draw lists use.
    static std::size_t views_drawn(const BoardApp& app) {
        std::unordered_set<ImTextureID> used;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l) {
            for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
                if (cmd.ElemCount > 0) used.insert(cmd.TextureId);
            }
        }
        std::size_t drawn = 0;
        for (const auto& [key, state] : app.view_textures) {
            if (const Texture* texture = loaded_texture(state)) drawn += used.contains(texture->imgui_id()) ? 1 : 0;
        }
        return drawn;
    }

    HeadlessFrame& headless_;
    InstantTextures textures_;
    std::mutex mutex_;
    std::condition_variable woken_cv_;
    bool woken_ = false;
    RepaintScheduler repaint_;  // after what its wake uses
    bool first_ = true;
    int settle_ = 0;
};

// The number of the app's view textures that are Loaded.
inline std::size_t loaded_views(const BoardApp& app) {
    std::size_t n = 0;
    for (const auto& [key, state] : app.view_textures) n += loaded_texture(state) ? 1 : 0;
    return n;
}

// Runs `work(i)` for each i in [0, count) on every core, each taking the next i.
template <typename Work>
void on_every_core(int count, Work&& work) {
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < usable_cores(); ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) work(i);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// Points the program's data and config folders (where the recent boards are kept) into `home`.
inline void use_private_home(const std::filesystem::path& home) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
}

// Waits until every background job started so far has ended (its reply sent), so that
// what is measured next does not share the machine with them.
inline testing::Waited wait_for_jobs_to_end() {
    return testing::wait_for("every background job ended", [](std::string& seen) {
        seen = std::to_string(jobs_unfinished()) + " still running";
        return jobs_unfinished() == 0;
    }, {std::max(std::chrono::milliseconds(std::chrono::seconds(300)), testing::wait_deadline()),
        std::chrono::milliseconds(5)});
}

}  // namespace plume::bench
