#include "library/similar_images.h"

#include <system_error>
#include <unordered_set>

#include "board/board_folder.h"
#include "board/user_folders.h"
#include "library/signature_cache.h"
#include "library/similarity.h"

namespace plume {
namespace fs = std::filesystem;

namespace {

// The key by which two spellings of one board are found equal.
fs::path identity_of(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    return ec ? folder : canonical;
}

// Board folders inside the boards root, in listing order. The relative default
// (no per-user folders) has the working folder as its root, named by the empty path.
void append_root_boards(std::vector<fs::path>& boards) {
    const fs::path root = boards_root_dir();
    std::error_code ec;
    fs::directory_iterator it(root.empty() ? fs::path(".") : root, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path entry = root / it->path().filename();
        if (is_board_folder(entry)) boards.push_back(entry);
    }
}

}  // namespace

bool is_board_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(folder / "board.json", ec));
}

std::vector<fs::path> other_boards(const fs::path& board_folder) {
    std::vector<fs::path> listed{board_folder};
    for (fs::path& recent : load_recent_boards()) listed.push_back(std::move(recent));
    append_root_boards(listed);

    std::vector<fs::path> boards;
    std::vector<fs::path> identities;
    for (fs::path& folder : listed) {
        fs::path identity = identity_of(folder);
        bool repeated = false;
        for (const fs::path& known : identities) {
            if (known == identity) { repeated = true; break; }
        }
        if (repeated) continue;
        identities.push_back(std::move(identity));
        boards.push_back(std::move(folder));
    }
    boards.erase(boards.begin());  // the board itself, always first
    return boards;
}

LibraryScanResult find_similar_images(const fs::path& board_folder, const std::string& source_file) {
    const SignatureCache current = load_or_update_signatures(board_folder);
    Signature source;
    if (auto it = current.find(source_file); it != current.end()) {
        source = it->second;
    } else {
        // Not in the saved board.json yet (dropped and searched before the autosave).
        Result<std::filesystem::path> path = image_path(board_folder, source_file);
        if (!path) return Error{path.error()};
        Result<Signature> computed = compute_signature(*path);
        if (!computed) return Error{computed.error()};
        source = std::move(*computed);
    }

    // The open board's images are not offered back, and neither is the source
    // itself when the saved board.json does not list it yet.
    std::unordered_set<std::string> seen{source_file};
    for (const auto& entry : current) seen.insert(entry.first);

    LibraryScan scan;
    for (const fs::path& board : other_boards(board_folder)) {
        const SignatureCache cache = load_or_update_signatures(board);
        for (const auto& [name, signature] : cache) {
            Result<fs::path> image = image_path(board, name);
            if (!image || !seen.insert(name).second) continue;
            scan.matches.push_back({board, std::move(*image), value_similarity(source, signature),
                                    palette_similarity(source, signature)});
        }
    }
    scan.source = std::move(source);
    return scan;
}

}  // namespace plume
