#pragma once
// Runs the real frame without a window: ImGui with its font atlas but no renderer, a
// clock the test moves by hand and a texture uploader that only counts.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/temp_folder.h"
#include "support/wait.h"
#include "support/test_images.h"
#include "app/core/app_update.h"
#include "app/core/board_app.h"
#include "app/jobs/jobs.h"
#include "board/board_folder.h"
#include "image/codec.h"
#include "platform/imgui_input.h"
#include "platform/imgui_setup.h"

namespace plume::testing {

// A clock the test sets by hand. Its reading is shared with every copy handed out,
// so a job that outlives its test still reads a live clock.
class FakeClock {
public:
    struct Reading {
        std::atomic<Duration::rep> ticks{std::chrono::duration_cast<Duration>(std::chrono::hours(24)).count()};
    };
    Clock clock() const {
        return [reading = reading_] { return MonoTime(Duration(reading->ticks.load())); };
    }
    MonoTime now() const { return MonoTime(Duration(reading_->ticks.load())); }
    void set(MonoTime t) { reading_->ticks.store(t.time_since_epoch().count()); }
    void advance(double s) { set(now() + seconds(s)); }

private:
    std::shared_ptr<Reading> reading_ = std::make_shared<Reading>();
};

class FakeUploader final : public TextureUploader {
public:
    struct Upload {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool mipmaps = false;
        std::vector<std::uint8_t> first_pixel;
    };
    Result<Texture> upload(const RgbaImage& image, const TextureOptions& options) override {
        if (fail) return Error{"out of texture memory"};
        uploads.push_back({image.width, image.height, options.mipmaps,
                           std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + 4)});
        return Texture(this, ++last_, image.width, image.height);
    }
    std::vector<Upload> uploads;
    std::vector<std::uintptr_t> released;
    bool fail = false;

private:
    void release(std::uintptr_t id) override { released.push_back(id); }
    std::uintptr_t last_ = 0x1000;
};

// The font atlas is built once per test program and shared by every context.
inline ImFontAtlas& shared_atlas(UiFonts** fonts_out) {
    static ImFontAtlas atlas;
    static UiFonts fonts = [] {
        Result<UiFonts> built = build_ui_fonts(atlas);
        if (!built) throw std::runtime_error(built.error());
        return std::move(*built);
    }();
    *fonts_out = &fonts;
    return atlas;
}

struct FrameResult {
    std::vector<ViewportCommand> viewport;
    std::optional<MonoTime> repaint;        // the earliest repaint the frame asked for
    std::vector<ImTextureID> textures_drawn;
};

// Waits until every background job started so far has ended, its reply sent: what a
// test checks then did not happen for want of time.
inline Waited wait_for_jobs_to_end() {
    return wait_for("every background job ended", [](std::string& seen) {
        const std::size_t running = jobs_unfinished();
        if (running > 0) seen = std::to_string(running) + " still running";
        return running == 0;
    });
}

class Headless {
public:
    explicit Headless(const FakeClock& clock) : repaint_(clock.clock(), [] {}) {
        ImFontAtlas& atlas = shared_atlas(&fonts_);
        context_ = ImGui::CreateContext(&atlas);
        ImGuiIO& io = ImGui::GetIO();
        configure_imgui_io(io);
        use_premultiplied_dark_style(ImGui::GetStyle());
        io.FontDefault = fonts_->pick(FontFamily::Proportional, kDefaultFontSize);
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60.0f;
    }
    // A test ends once the jobs it started have: one left running would read what the
    // next test of the process sets up (its per-user folders) while that is changed.
    ~Headless() {
        const Waited ended = wait_for_jobs_to_end();
        if (!ended) ADD_FAILURE() << ended.message();
        ImGui::DestroyContext(context_);
    }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    FrameResult frame(BoardApp& app, const FrameInput& input = {}) {
        repaint_.clear();
        feeder_.apply(input, ImGui::GetIO());
        ImGui::NewFrame();
        FrameResult result;
        FrameContext frame{input, ScreenRect{{0, 0}, {1280, 800}}, repaint_.handle(), uploader, *fonts_, result.viewport};
        app_update(app, frame);
        ImGui::Render();
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
                if (cmd.ElemCount > 0) result.textures_drawn.push_back(cmd.TextureId);
            }
        }
        result.repaint = repaint_.deadline();
        return result;
    }

    // Runs frames until `look` says the state holds (it may describe what it saw in
    // `seen`), giving background jobs real time to finish; gives up at wait_deadline().
    Waited wait_for_frames(BoardApp& app, std::string_view what, const std::function<bool(std::string& seen)>& look) {
        return wait_for(what, [&](std::string& seen) {
            frame(app);
            return look(seen);
        }, {wait_deadline(), std::chrono::milliseconds(5)});
    }
    // Runs frames until `done` holds, as wait_for_frames() does.
    bool frames_until(BoardApp& app, const std::function<bool()>& done) {
        return bool(wait_for_frames(app, "the state the frames wait for", [&](std::string& seen) {
            const bool held = done();
            if (!held) seen = "not yet";
            return held;
        }));
    }

    // Runs frames until the window `name` is shown large enough for what it draws.
    // A window that sizes itself takes the size of its contents a frame after it draws
    // them, so in the frame that first shows new contents (results come in, a row is
    // added) part of them lies outside the window, and a click there lands on what is
    // behind it.
    Waited wait_for_fitted_window(BoardApp& app, const char* name) {
        return wait_for_frames(app, std::string("the window ") + name + " shown large enough for its contents",
                               [&](std::string& seen) { return window_fits(name, seen); });
    }

    // True when the window `name` was drawn in the last frame large enough for what it
    // drew (always, for a window of a fixed size); otherwise says in `seen` what it was.
    static bool window_fits(const char* name, std::string& seen) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        if (!window || !window->Active) {
            seen = "not shown";
            return false;
        }
        if (!(window->Flags & ImGuiWindowFlags_AlwaysAutoResize)) return true;
        const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(window);
        if (window->Size.x >= fit.x && window->Size.y >= fit.y) return true;
        seen = "size " + std::to_string(int(window->Size.x)) + " x " + std::to_string(int(window->Size.y)) +
               ", its contents need " + std::to_string(int(fit.x)) + " x " + std::to_string(int(fit.y));
        return false;
    }

    // Where the widget `label` (under the id `scope` of the window, when given) reacts to
    // the pointer in the window `window_name`, found by moving the pointer over the
    // window a few points at a time once it fits its contents; none when the window
    // does not show it.
    std::optional<ScreenPoint> find_widget(BoardApp& app, const char* window_name, const char* label,
                                           std::optional<int> scope = {}) {
        const Waited fitted = wait_for_fitted_window(app, window_name);
        if (!fitted) {
            ADD_FAILURE() << fitted.message();
            return std::nullopt;
        }
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        ImGuiID seed = window->ID;
        if (scope) seed = ImHashData(&*scope, sizeof(int), seed);
        const ImGuiID id = ImHashStr(label, 0, seed);
        const ImVec2 min = window->Pos;
        const ImVec2 max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
        for (float y = min.y + 2; y < max.y; y += 4) {
            for (float x = min.x + 2; x < max.x; x += 6) {
                FrameInput input;
                input.pointer = ScreenPoint{x, y};
                frame(app, input);
                if (ImGui::GetCurrentContext()->HoveredId == id) return ScreenPoint{x, y};
            }
        }
        return std::nullopt;
    }

    // A click of the primary button at `at` within one frame, as a quick hand gives it,
    // and the frame that shows the button up again.
    void click(BoardApp& app, ScreenPoint at) {
        FrameInput input;
        input.pointer = at;
        input.events = {PointerButtonEvent{PointerButton::Primary, true, at, {}},
                        PointerButtonEvent{PointerButton::Primary, false, at, {}}};
        frame(app, input);
        FrameInput after;
        after.pointer = at;
        frame(app, after);
    }

    // Clicks the widget find_widget() finds; false when the window does not show it.
    bool click_widget(BoardApp& app, const char* window_name, const char* label, std::optional<int> scope = {}) {
        const std::optional<ScreenPoint> at = find_widget(app, window_name, label, scope);
        if (!at) return false;
        click(app, *at);
        return true;
    }

    RepaintHandle repaint() const { return repaint_.handle(); }

    FakeUploader uploader;

private:
    RepaintScheduler repaint_;
    ImGuiInputFeeder feeder_;
    UiFonts* fonts_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

using TempDir = TempFolder;


// Points the program's data and config folders into `dir` (dir/data, dir/config).
inline void use_private_home(const std::filesystem::path& dir) {
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
}

// use_private_home(dir), and `board_dir` set to dir/board, made a board folder with an
// images folder. False when that folder could not be made.
inline bool private_board_folder(const std::filesystem::path& dir, std::filesystem::path& board_dir) {
    use_private_home(dir);
    board_dir = dir / "board";
    return bool(ensure_images_folder(board_dir));
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `image` as a PNG into the board's images folder under `name`.
inline void put_png(const std::filesystem::path& board, const std::string& name, const RgbaImage& image) {
    Result<std::vector<std::uint8_t>> png = encode_png(image);
    ASSERT_TRUE(png) << png.error();
    write_file(board / "images" / name, *png);
}

inline Item image_item(std::uint64_t id, std::string file, Vec2 pos, Vec2 size) {
    Item item;
    item.id = id;
    item.file = std::move(file);
    item.pos = pos;
    item.size = size;
    return item;
}

// A finished view as a job sends it (without a decode slot).
inline ViewImageReply view_reply(std::string key, std::string file, RgbaImage view,
                                 std::optional<RgbaImage> picker = std::nullopt) {
    return ViewImageReply{std::move(key), std::move(file), ViewImage{std::move(view), std::move(picker)}, nullptr,
                          std::nullopt};
}

inline Item note_item(std::uint64_t id, std::string text = "note") {
    Item item;
    item.id = id;
    item.size = {260, 47.4f};
    item.kind = kind::Note{std::move(text), 0};
    return item;
}

}  // namespace plume::testing
