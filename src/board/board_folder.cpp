#include "board/board_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "board/board_json.h"
#include "image/codec.h"

namespace plume {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBoardFile = "board.json";
constexpr const char* kBoardTempFile = "board.json.tmp";
constexpr const char* kImagesFolder = "images";

std::string system_error_text(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace

LoadedBoard load_board(const fs::path& folder) {
    LoadedBoard result;
    const fs::path path = folder / kBoardFile;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(path, ec));
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes) {
        // A missing file is a new board. Anything else (no access, a folder in the way)
        // means a board.json we must not overwrite.
        const bool missing = !exists && !fs::exists(fs::status(path, ec));
        result.outcome = missing ? LoadOutcome::Missing : LoadOutcome::Unreadable;
        if (!missing) result.error = bytes.error();
        return result;
    }
    Result<Board> board = deserialize_board(*bytes);
    if (!board) {
        std::cerr << "plumedeck: could not parse " << path.string() << ": " << board.error() << "\n";
        result.outcome = LoadOutcome::Unparsable;
        result.error = board.error();
        return result;
    }
    result.board = std::move(*board);
    result.outcome = LoadOutcome::Loaded;
    return result;
}

Status save_board_json(const fs::path& folder, const Board& board) {
    Result<std::string> text = serialize_board(board);
    if (!text) return Error{text.error()};
    // A failed rename keeps the complete temporary file beside the old board.json.
    return replace_file(folder / kBoardFile, folder / kBoardTempFile, *text);
}

void prune_unused_images(const fs::path& folder, const Board& board) {
    std::error_code ec;
    fs::directory_iterator it(folder / kImagesFolder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = lossy_utf8(it->path().filename().native());
        bool used = false;
        for (const Item& item : board.items) {
            if (item.file == name) { used = true; break; }
        }
        if (used) continue;
        // Deleting as a file: a sub-folder fails and survives.
        if (::unlink(it->path().c_str()) != 0) continue;
    }
}

Result<fs::path> ensure_images_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / kImagesFolder, ec);
    if (ec) return Error{ec.message()};
    return folder;
}

fs::path image_path(const fs::path& folder, std::string_view file_name) {
    return folder / kImagesFolder / fs::path(std::string(file_name));
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

Result<std::string> store_imported_file(const fs::path& folder, std::span<const std::uint8_t> bytes,
                                        std::string_view extension) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a_64(bytes)));
    std::string name(hex);
    name.append(".").append(extension);
    const fs::path target = image_path(folder, name);
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) return name;

    // Write under a name no other store uses, then rename into place, so a failed
    // write never leaves a truncated file under a content name.
    static std::atomic<std::uint64_t> counter{0};
    std::string temp_name = ".";
    temp_name.append(hex).append(".");
    temp_name.append(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    temp_name.append(".").append(std::to_string(counter++)).append(".tmp");
    const fs::path temp = folder / kImagesFolder / temp_name;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (Status s = write_new_file(temp, data); !s) return Error{s.error()};
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error{system_error_text(err)};
    }
    if (Status synced = sync_folder(folder / kImagesFolder); !synced) return Error{synced.error()};
    return name;
}

std::optional<std::string> image_extension_for(std::span<const std::uint8_t> bytes,
                                               const std::optional<fs::path>& source) {
    if (std::optional<ImageFormat> format = guess_format(bytes)) {
        return std::string(format_extension(*format));
    }
    if (!source) return std::nullopt;
    const std::string component = source->filename().native();
    if (component.empty() || component == "..") return std::nullopt;
    const std::size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return lower_case_text(std::string_view(component).substr(dot + 1));
}

}  // namespace plume
