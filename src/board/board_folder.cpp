#include "board/board_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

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
        result.text = std::move(*bytes);
        return result;
    }
    result.board = std::move(*board);
    result.outcome = LoadOutcome::Loaded;
    result.text = std::move(*bytes);
    return result;
}

Status save_board_json(const fs::path& folder, const Board& board) {
    Result<std::string> text = serialize_board(board);
    if (!text) return Error{text.error()};
    // The old shared name is kept clear: it is where a failed rename leaves its text.
    if (Status cleared = remove_stale_entry(folder / kBoardTempFile); !cleared) return cleared;
    // A name of this save's own, so a save of another window (or another process
    // that did not get the lock) never writes into the file this one renames.
    static std::atomic<std::uint64_t> serial{0};
    const fs::path temp = folder / (std::string(kBoardFile) + "." + std::to_string(::getpid()) + "." +
                                    std::to_string(serial++) + ".tmp");
    if (Status cleared = remove_stale_entry(temp); !cleared) return cleared;  // left by a process with our id
    if (Status written = write_new_file(temp, *text); !written) return written;
    if (std::rename(temp.c_str(), (folder / kBoardFile).c_str()) != 0) {
        const int err = errno;
        // The complete text stays where the user can find it; failing that, it goes.
        if (std::rename(temp.c_str(), (folder / kBoardTempFile).c_str()) != 0) ::unlink(temp.c_str());
        return Error{system_error_text(err)};
    }
    return sync_folder(folder);
}

namespace {

// board.json.<digits>.<digits>.tmp: a temporary file of save_board_json.
bool is_board_temporary_name(std::string_view name) {
    const std::string_view prefix = "board.json.";
    const std::string_view suffix = ".tmp";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) return false;
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(middle.substr(0, dot)) && digits(middle.substr(dot + 1));
}

}  // namespace

void remove_stale_board_temporaries(const fs::path& folder) {
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    // This process's own saves may still be under way (into another board as a rule).
    const std::string own = std::string(kBoardFile) + "." + std::to_string(::getpid()) + ".";
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!is_board_temporary_name(name) || name.starts_with(own)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        stale.emplace_back(name);
    }
    for (const std::string& name : stale) (void)::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(dir);
}

bool is_store_file_name(std::string_view name) {
    constexpr std::size_t kHashDigits = 16;
    if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
    for (std::size_t i = 0; i < kHashDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return format_from_extension(name.substr(kHashDigits + 1)).has_value();
}

namespace {

// True when the file `name` inside the folder `dir_fd` is one the store wrote: a
// regular file with no other link, whose bytes hash to the 16 hex digits its name
// starts with. A file is read only when it is about to be deleted.
bool written_by_the_store(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    std::uint64_t hash = kFnv1aOffset;
    std::vector<std::uint8_t> chunk(std::size_t(1) << 16);
    while (ours) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ours = false;
        if (got <= 0) break;
        hash = fnv1a_64(std::span(chunk.data(), std::size_t(got)), hash);
    }
    ::close(fd);
    if (!ours) return false;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string_view(name).starts_with(std::string_view(hex, 16));
}

}  // namespace

void prune_unused_images(const fs::path& folder, const Board& board) {
    // Every listed name is kept, and so is its last component: a name like
    // "./x.png" is never shown, but the file it points at is not ours to delete.
    std::unordered_set<std::string> kept;
    kept.reserve(board.items.size() * 2);
    for (const Item& item : board.items) {
        if (item.file.empty()) continue;
        kept.insert(item.file);
        kept.insert(fs::path(item.file).filename().native());
    }

    // The folder itself must be a real folder: opened without following a link, and
    // every entry looked at through that one handle.
    const fs::path images = folder / kImagesFolder;
    const int dir_fd = ::open(images.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> unused;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!is_store_file_name(name) || kept.contains(std::string(name))) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!written_by_the_store(dir_fd, entry->d_name)) continue;
        unused.emplace_back(name);
    }
    for (const std::string& name : unused) (void)::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(dir);
}

Status check_image_store(const fs::path& folder) {
    const fs::path images = folder / kImagesFolder;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(images, ec))) return {};
    const fs::path board = fs::weakly_canonical(folder, ec);
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(images, ec);
    if (!ec) {
        // Inside the board when the board's folder is a leading part of the target.
        auto [b, t] = std::mismatch(board.begin(), board.end(), target.begin(), target.end());
        if (b == board.end() && t != target.end()) return {};
    }
    return Error{"the images folder is a link to a folder outside the board, so nothing is stored there"};
}

Result<fs::path> ensure_images_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / kImagesFolder, ec);
    if (ec) return Error{ec.message()};
    return folder;
}

Status check_images_folder_can_be_made(const fs::path& folder) {
    fs::path probe = folder / kImagesFolder;
    bool to_make = false;  // something below `probe` is missing
    for (;;) {
        struct stat st {};
        if (::stat(probe.empty() ? "." : probe.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return Error{system_error_text(to_make ? ENOTDIR : EEXIST)};
            if (to_make && ::faccessat(AT_FDCWD, probe.empty() ? "." : probe.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                return Error{system_error_text(errno)};
            }
            return {};
        }
        if (errno != ENOENT) return Error{system_error_text(errno)};
        to_make = true;
        fs::path parent = probe.parent_path();
        if (parent == probe) return Error{system_error_text(ENOENT)};
        probe = std::move(parent);
    }
}

Status check_image_file_name(std::string_view file_name) {
    const bool plain = !file_name.empty() && file_name != "." && file_name != ".." &&
                       file_name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (plain) return {};
    return Error{"not an image file name: " + std::string(file_name)};
}

Result<fs::path> image_path(const fs::path& folder, std::string_view file_name) {
    if (Status checked = check_image_file_name(file_name); !checked) return Error{checked.error()};
    return folder / kImagesFolder / fs::path(std::string(file_name));
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

Result<std::string> store_imported_file(const fs::path& folder, std::span<const std::uint8_t> bytes,
                                        std::string_view extension) {
    if (Status store = check_image_store(folder); !store) return Error{store.error()};
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a_64(bytes)));
    std::string name(hex);
    name.append(".").append(extension);
    const fs::path target = folder / kImagesFolder / name;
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

BoardLock BoardLock::take(const fs::path& folder) {
    BoardLock lock;
    const fs::path path = folder / kBoardLockFile;
    const auto refused = [&](std::string why) {
        lock.state_ = State::Refused;
        lock.error_ = std::move(why);
        return std::move(lock);
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat folder_st {};
        if (err == ENOENT && ::stat(folder.c_str(), &folder_st) != 0 && errno == ENOENT) return lock;
        return refused(system_error_text(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return refused(system_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused("not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            lock.state_ = State::HeldElsewhere;
            return lock;
        }
        return refused(system_error_text(err));
    }
    lock.fd_ = fd;
    lock.state_ = State::Held;
    return lock;
}

BoardLock::BoardLock(BoardLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Unavailable)),
      error_(std::exchange(other.error_, {})) {}

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::Unavailable);
        error_ = std::exchange(other.error_, {});
    }
    return *this;
}

BoardLock::~BoardLock() { release(); }

void BoardLock::release() {
    // Closing the only descriptor of the open file gives the lock back.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::Unavailable;
    error_.clear();
}

}  // namespace plume
