#pragma once
// Every kind of background work the program does, and the rules each kind keeps, in
// one table: which threads run it, whether the work of a board that was left is let
// go, and what a close and a board switch do with a job still under way. The one way
// to start a job (background_job.h) and the frame steps that take replies in read
// their rules from here and nowhere else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plume {

enum class JobKind : std::uint8_t {
    ViewImage,     // decode a board image and make its view for the canvas
    Thumbnail,     // a Find more grid picture
    Palette,       // the colours of one selected image
    LibraryScan,   // the signatures of the other boards, ranked against one image
    Export,        // render and write the export PNG
    WatchListing,  // list the watched folder
    WatchImport,   // read and store new files of the watched folder
    Autosave,      // write board.json
    Paste,         // read the clipboard, then store its picture or the files it names
    FileImport,    // read and store dropped or pasted files
    GiveBackMemory,  // hand what the allocator keeps of a board left back to the system
};

// What becomes of a job when the board it was started for is left, by a close or by
// a switch to another board.
enum class OnLeave : std::uint8_t {
    LetGo,   // not the user's work: a queued job is not run, a late reply is dropped
    Finish,  // the user's work: the close or switch waits for its reply, saying so
    Keep,    // not tied to the board: it runs on and its reply counts on any board
};

// Where a kind's jobs run.
enum class JobThreads : std::uint8_t {
    Decode,  // the decode threads, one per core, first come first served
    Own,     // a thread of its own
};

struct JobKindRules {
    JobKind kind;
    std::string_view name;  // for messages and tests
    JobThreads threads;
    OnLeave on_switch;
    OnLeave on_close;
    // The status line while a close or a switch waits for jobs of this kind; empty
    // for kinds that are let go, and for the autosave, whose wait is a save's.
    std::string_view finishing;
};

inline constexpr std::array<JobKindRules, 11> kJobKinds{{
    {JobKind::ViewImage, "view image", JobThreads::Decode, OnLeave::LetGo, OnLeave::LetGo, {}},
    {JobKind::Thumbnail, "thumbnail", JobThreads::Decode, OnLeave::LetGo, OnLeave::LetGo, {}},
    {JobKind::Palette, "palette", JobThreads::Own, OnLeave::LetGo, OnLeave::LetGo, {}},
    {JobKind::LibraryScan, "library scan", JobThreads::Own, OnLeave::LetGo, OnLeave::LetGo, {}},
    {JobKind::Export, "export", JobThreads::Own, OnLeave::Keep, OnLeave::Finish, "Finishing the export\u2026"},
    {JobKind::WatchListing, "watch listing", JobThreads::Own, OnLeave::LetGo, OnLeave::LetGo, {}},
    {JobKind::WatchImport, "watch import", JobThreads::Own, OnLeave::Finish, OnLeave::Finish,
     "Finishing the import\u2026"},
    {JobKind::Autosave, "autosave", JobThreads::Own, OnLeave::Finish, OnLeave::Finish, {}},
    {JobKind::Paste, "paste", JobThreads::Own, OnLeave::Finish, OnLeave::Finish, "Pasting\u2026"},
    {JobKind::FileImport, "file import", JobThreads::Own, OnLeave::Finish, OnLeave::Finish,
     "Finishing the import\u2026"},
    {JobKind::GiveBackMemory, "give back memory", JobThreads::Own, OnLeave::Keep, OnLeave::LetGo, {}},
}};

inline constexpr std::size_t kJobKindCount = kJobKinds.size();

constexpr const JobKindRules& rules_of(JobKind kind) { return kJobKinds[std::size_t(kind)]; }

// The table is indexed by the kind's value.
constexpr bool job_kinds_in_order() {
    for (std::size_t i = 0; i < kJobKinds.size(); ++i) {
        if (std::size_t(kJobKinds[i].kind) != i) return false;
    }
    return true;
}
static_assert(job_kinds_in_order());

// A queued job of a board that was left is dropped before it runs.
constexpr bool drops_stale_jobs(JobKind kind) { return rules_of(kind).on_switch == OnLeave::LetGo; }
// A reply of an earlier board generation is dropped when taken in.
constexpr bool drops_stale_replies(JobKind kind) { return rules_of(kind).on_switch == OnLeave::LetGo; }

}  // namespace plume
