#include "library/signature_cache.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "board/board_folder.h"
#include "board/board_json.h"
#include "library/signature_json.h"

namespace plume {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSignaturesFile = "signatures.json";

std::string system_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A name no other writer, in this process or another, uses at the same time.
fs::path temporary_path(const fs::path& folder) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return folder / ("." + std::string(kSignaturesFile) + "." + std::to_string(::getpid()) + "." +
                     std::to_string(thread) + "." + std::to_string(counter++) + ".tmp");
}

// Image names of the board's Image items, each once, in board order. A name that is
// not a plain file name of images/ is never opened, so it has no signature.
std::vector<std::string> image_names(const Board& board) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Item& item : board.items) {
        if (!std::holds_alternative<kind::Image>(item.kind) || !check_image_file_name(item.file)) continue;
        if (seen.insert(item.file).second) {
            names.push_back(item.file);
        }
    }
    return names;
}

}  // namespace

Status write_signatures_file(const fs::path& board_folder, const SignatureCache& cache) {
    const fs::path temp = temporary_path(board_folder);
    if (Status s = write_new_file(temp, serialize_signatures(cache)); !s) return s;
    if (std::rename(temp.c_str(), (board_folder / kSignaturesFile).c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error{system_error_text(err)};
    }
    return {};
}

SignatureCache load_or_update_signatures(const fs::path& board_folder) {
    Result<std::string> board_text = read_whole_file(board_folder / "board.json");
    if (!board_text) return {};
    Result<Board> board = deserialize_board(*board_text);
    if (!board) return {};

    SignatureCache cache;
    if (Result<std::string> text = read_whole_file(board_folder / kSignaturesFile)) {
        if (Result<SignatureCache> stored = deserialize_signatures(*text)) cache = std::move(*stored);
    }

    const std::vector<std::string> names = image_names(*board);
    const std::unordered_set<std::string> wanted(names.begin(), names.end());
    bool changed = false;
    for (auto it = cache.begin(); it != cache.end();) {
        if (!wanted.contains(it->first) || it->second.values.size() != kSignatureCells) {
            it = cache.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const std::string& name : names) {
        if (cache.contains(name)) continue;
        Result<fs::path> path = image_path(board_folder, name);
        if (!path) continue;
        Result<Signature> signature = compute_signature(*path);
        if (!signature) continue;  // no entry: tried again at the next scan
        cache.emplace(name, std::move(*signature));
        changed = true;
    }

    if (changed) (void)write_signatures_file(board_folder, cache);  // a failed write is retried by the next scan
    return cache;
}

}  // namespace plume
