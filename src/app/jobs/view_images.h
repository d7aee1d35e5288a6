#pragma once
// Image views for the canvas: one background job per missing view decodes the image
// file, limits its size, renders the view and replies once; the frame uploads the
// result as a texture. Keys name one picture whatever board asks for it, because
// image files are named by their content.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/jobs/background_job.h"
#include "base/channel.h"
#include "base/result.h"
#include "filters/view_mode.h"
#include "image/image.h"
#include "base/repaint.h"

namespace plume {

// Textures are at most this many pixels on their longer side.
inline constexpr std::uint32_t kViewTextureLimit = 4096;
// The colour picker's copy of the plain view is at most this many pixels on its longer side.
inline constexpr std::uint32_t kPickerCopyLimit = 1024;

// The name of the Analysis a mode 0 to 5 stands for ("None" ... "Squint"); empty for
// the plain and grayscale modes.
std::string_view analysis_name(ViewMode mode);

// The key of an image view: the file name for the plain view, "{file}#gray" for
// grayscale, "{file}#{analysis name}" for the study views.
std::string view_texture_key(ViewMode mode, std::string_view file);

// What the canvas's view textures may take together: a quarter of the physical
// memory, at most 4 GiB. For tests, PLUMEDECK_TEXTURE_BUDGET (a number of bytes) in
// the environment replaces it.
std::uint64_t default_view_texture_budget();

// The size that fits `width` x `height` into limit x limit with its proportions
// (rounded half away from zero, at least 1); unchanged when it already fits.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The sizes a view is kept at: level 0 is the image fitted into the texture limit,
// each further level halves both sides of the one before (rounded down, at least 1),
// as the levels of its mipmap chain do, down to 1 x 1.
PixelSize view_level_size(PixelSize full, unsigned level);

// The smallest level of a view of size `full` that still has at least one texel for
// each screen pixel it covers, when the whole image covers `needed` screen pixels (in
// the picture's own orientation): the deepest level whose sides both reach `needed`.
// Level 0 when even that one falls short.
unsigned view_level_for(PixelSize full, PixelSize needed);

// Premultiplies colour by alpha in place: c * a / 255, rounded to nearest.
void premultiply_alpha(RgbaImage& image);

// At most as many views are made at once as the machine has cores: a view job takes a
// slot here before it decodes (on the decode threads, as many as the cores, it finds
// one free; a job given a thread of its own may wait). Each decode
// is bounded on its own (kDecodeLimitBytes), but many at once are not, so a job also
// waits until the memory its image will take, known from the file's header, fits in
// the memory budget; one larger than the whole budget waits until it runs alone.
// Memory is granted in the order asked, so a large request is never starved. A job
// gives its slot back as soon as its view is made, so the next decode need not wait
// for a frame; the memory its reply still holds travels with the reply and is given
// back once the frame has uploaded the view, so decoded pictures waiting for the UI
// thread count too.
class DecodeSlots {
public:
    explicit DecodeSlots(std::ptrdiff_t count, std::uint64_t memory_budget = machine_memory_budget())
        : slots_(count < 1 ? 1 : count), budget_(memory_budget) {}
    // A quarter of the physical memory, at least 1 GiB.
    static std::uint64_t machine_memory_budget();
    std::uint64_t memory_budget() const { return budget_; }

    class Held {
    public:
        // Waits for a free slot.
        explicit Held(DecodeSlots& owner) : owner_(&owner) {
            ++owner_->waiting_;
            owner_->slots_.acquire();
            --owner_->waiting_;
        }
        Held(Held&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), memory_(std::exchange(other.memory_, 0)),
              slot_(std::exchange(other.slot_, false)) {}
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
                memory_ = std::exchange(other.memory_, 0);
                slot_ = std::exchange(other.slot_, false);
            }
            return *this;
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { release(); }

        // Waits until `bytes` fit in the budget beside what others hold, then holds
        // them with the slot. Called at most once per slot.
        void reserve_memory(std::uint64_t bytes);
        std::uint64_t memory() const { return memory_; }
        // The work is done: the slot is free for the next job, and of the memory only
        // `kept` bytes (what the result still holds) stay held until this is dropped.
        void finish_work(std::uint64_t kept);
        bool holds_slot() const { return owner_ && slot_; }

    private:
        void release();
        void give_back_memory(std::uint64_t bytes);
        DecodeSlots* owner_;
        std::uint64_t memory_ = 0;
        bool slot_ = true;  // the slot is still taken (the work goes on)
    };

    // How many wait for a slot or for memory now.
    int waiting() const { return waiting_.load(); }

private:
    std::counting_semaphore<> slots_;
    std::atomic<int> waiting_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t budget_;
    std::uint64_t in_use_ = 0;       // memory held, bytes
    std::uint64_t next_ticket_ = 0;  // memory requests are served in ticket order
    std::uint64_t serving_ = 0;
};

// The memory one view job may hold at its peak: the file's bytes, the decoded RGBA
// image, the view reduced to the texture limit twice over (the reduction and a study
// view of it), the picker copy, the view's mipmap levels and the touched memory its
// texture will reuse (the whole chain and a margin of kTouchedMargin).
std::uint64_t view_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint64_t file_bytes);

// The renderer lays out the levels of a texture with some padding of its own.
inline constexpr std::uint64_t kTouchedMargin = std::uint64_t(1) << 20;

// The bytes of a texture of this size with every mipmap level down to 1 x 1.
std::uint64_t mipmap_chain_bytes(std::uint32_t width, std::uint32_t height);

// The mipmap levels below `image`: each half the size of the one above (rounded down,
// at least 1), down to 1 x 1, each pixel the rounded mean of the (up to four) pixels
// it covers. Premultiplied images stay premultiplied. None for an empty image.
std::vector<RgbaImage> mipmap_levels(const RgbaImage& image);

// Makes one level of an image's mipmap chain from the image's rows as they come, top
// to bottom in bands of any size: the same bytes as halving the whole image `level`
// times (mipmap_levels), holding only a row per level besides the result.
class LevelStream {
public:
    LevelStream(PixelSize full, unsigned level);
    // `count` rows of the full image's width, `stride` bytes apart.
    void add_rows(const std::uint8_t* rows, std::uint32_t count, std::size_t stride);
    // The level; rows of the image that never came count as zero.
    RgbaImage finish();

private:
    struct Stage {
        PixelSize above;                   // the size of the level this stage halves
        std::vector<std::uint8_t> pending;  // its row that waits for its pair
        bool waiting = false;
        std::vector<std::uint8_t> row;     // the row it made last
    };
    void push(std::size_t stage, const std::uint8_t* row);
    void pair(std::size_t stage, const std::uint8_t* r0, const std::uint8_t* r1);
    void take(const std::uint8_t* row);
    std::vector<Stage> stages_;
    RgbaImage level_;
    std::size_t rows_ = 0;  // rows of level_ written
};

// The touched memory a view's texture is given: its mipmap chain and the margin.
std::uint64_t texture_memory_bytes(const RgbaImage& view);

// True when the view's texture is given touched memory: when its chain is at least the
// margin. A smaller texture finds room in what the process has touched already, and
// the margin would make a board of a hundred photos shown small touch a hundred
// megabytes of fresh memory (the slowest thing a load does) for ten of textures.
bool needs_touched_memory(const RgbaImage& view);

// Memory of at least `bytes`, every page of it written once, so that whoever gets it
// next from the allocator finds it already mapped.
std::unique_ptr<std::uint8_t[]> touched_memory(std::uint64_t bytes);

struct ViewImage {
    RgbaImage view;                   // premultiplied; at most 4096 pixels on its longer side
    std::optional<RgbaImage> picker;  // plain view only: straight RGBA, at most 1024 pixels
    std::vector<RgbaImage> levels = {};  // the view's mipmap levels (mipmap_levels)
    // Touched memory as large as the view's texture (mipmap_chain_bytes and a margin),
    // given to the uploader, which frees it just before it makes the texture; none for
    // a small texture (needs_touched_memory).
    std::unique_ptr<std::uint8_t[]> texture_memory = nullptr;
    PixelSize full = {};  // the size of level 0, which `view` is a level of; zero: not known
};
using ViewImageResult = Result<ViewImage>;

// The bytes a made view still holds until its upload: its pixels, its levels, the
// touched memory for its texture and the picker copy.
std::uint64_t view_image_bytes(const ViewImage& image);

struct ViewImageReply {
    std::string key;
    std::string file;
    ViewImageResult result;
    // The memory the job's result holds (its decode slot is free already), given back
    // when the reply is dropped after the upload. `slot` comes after `slots`, so it is
    // released before the slots can go away.
    std::shared_ptr<DecodeSlots> slots;
    std::optional<DecodeSlots::Held> slot;
};

// What one view job owns.
struct ViewImageRequest {
    std::string key;
    std::string file;
    std::filesystem::path path;  // the file in the open board's images folder
    ViewMode mode = ViewMode::Plain;
    std::shared_ptr<DecodeSlots> slots;
    // The screen pixels the whole picture covers where it is drawn; none: level 0.
    std::optional<PixelSize> needed = std::nullopt;
    // A plain view also makes the colour picker's copy (asked for while the picker is on).
    bool picker_copy = true;
    // True once the view is no longer wanted; empty: always wanted.
    std::function<bool()> stop = {};
};

// Reads and decodes the file (format from its bytes, never its name), reduces it to
// the texture limit, makes the picker copy for the plain view, renders the view,
// premultiplies it (a JPEG is opaque and needs no pass) and makes its mipmap levels
// and the touched memory its texture will reuse (needs_touched_memory). The error is the system's or the
// image library's text; a file that is no regular file or is larger than
// kWholeFileLimitBytes is never read. With a slot, the memory the image needs is
// reserved in it before decoding (the per-decode limit when the header cannot tell).
// With `needed`, the view is made at view_level_for that many screen pixels: the
// level of its mipmap chain, made by the same halving, so that it samples as the
// whole chain does at that size. With `picker_copy`, a plain view also makes the picker
// copy: the whole picture (level 0) fitted into kPickerCopyLimit, whatever the level
// shown, reduced from the deepest level of its chain that covers that size. A plain
// (or None) view below level 0 of an upright JPEG within the texture limit is made
// from the rows as they are decoded (LevelStream), to the same bytes, and so is the
// level its picker copy is reduced from.
// With `stop`, the work ends early, by throwing ViewStopped, once `stop` says it is no
// longer wanted (the board it was for was left): it is asked between the steps and
// while the rows of a streamed view are decoded.
ViewImageResult build_view_image(const std::filesystem::path& path, ViewMode mode,
                                 DecodeSlots::Held* slot = nullptr,
                                 std::optional<PixelSize> needed = std::nullopt, bool picker_copy = true,
                                 const std::function<bool()>& stop = {});

// Thrown out of a view's making that is no longer wanted.
struct ViewStopped : std::exception {
    const char* what() const noexcept override { return "the view is no longer wanted"; }
};

// The reply of a view job whose body threw: "Not enough memory to open {file}" when it
// ran out of memory, else what it threw.
ViewImageReply failed_view_reply(std::string key, std::string file, const JobFailure& failure);

// The body of a view job: takes a decode slot, builds the view with it, gives the
// slot back and makes the reply, which holds the memory the view still needs.
ViewImageReply make_view_image_reply(ViewImageRequest request);


}  // namespace plume
