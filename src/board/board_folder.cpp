#include "board/board_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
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
    const fs::path temp = folder / temporary_file_name(kBoardFile);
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
bool is_board_temporary_name(std::string_view name) { return temporary_file_stem(name) == kBoardFile; }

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

namespace {

constexpr std::size_t kHashDigits = 16;

// The 16 lower-case hex digits of a content hash, as the store names files.
bool is_hash_text(std::string_view text) {
    return text.size() == kHashDigits && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::string hash_text(std::uint64_t hash) {
    char hex[kHashDigits + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// .<16 hex digits>.<digits>.<digits>.tmp: a temporary file of store_imported_file.
bool is_store_temporary_name(std::string_view name) {
    const std::optional<std::string_view> stem = temporary_file_stem(name);
    return stem && stem->starts_with('.') && is_hash_text(stem->substr(1));
}

}  // namespace

bool is_store_file_name(std::string_view name) {
    if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
    return is_hash_text(name.substr(0, kHashDigits)) && format_from_extension(name.substr(kHashDigits + 1)).has_value();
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
    return ours && std::string_view(name).starts_with(hash_text(hash));
}

// Removes the store's temporary file `name` inside the folder `dir_fd` unless a write
// owns it: a regular file with no other link that no one holds locked. The lock is
// held while the name is checked and removed, so a writer that locks the file
// afterwards finds it gone.
void remove_unowned_store_temporary(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {}, named {};
    const bool unowned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The name must still be this file: the write may have renamed it into place and
    // let go of the lock since it was opened.
    if (unowned && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
        (void)::unlinkat(dir_fd, name, 0);
    }
    ::close(fd);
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
    std::vector<std::string> unused, temporaries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (is_store_temporary_name(name)) {
            temporaries.emplace_back(name);
            continue;
        }
        if (!is_store_file_name(name) || kept.contains(std::string(name))) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!written_by_the_store(dir_fd, entry->d_name)) continue;
        unused.emplace_back(name);
    }
    for (const std::string& name : unused) (void)::unlinkat(dir_fd, name.c_str(), 0);
    for (const std::string& name : temporaries) remove_unowned_store_temporary(dir_fd, name.c_str());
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

namespace {

// A temporary file of the store, made new and held under an exclusive lock (flock)
// until it is renamed or removed, so that pruning, in this process or another, can
// tell a running write from one cut off. Pruning may lock and remove a file between
// its creation and our lock: then the name is gone or another file's, and the next
// name is tried. Where the file system takes no locks at all, pruning cannot lock
// the file either and leaves it.
Result<PendingFile> claim_store_temporary(const fs::path& images, const std::string& hash) {
    constexpr int kTries = 8;
    Error last{system_error_text(EAGAIN)};
    for (int attempt = 0; attempt < kTries; ++attempt) {
        Result<PendingFile> file = PendingFile::create(images / temporary_file_name("." + hash));
        if (!file) {
            // The name may be one an ended process with our id left: try the next serial.
            last = Error{file.error()};
            continue;
        }
        const int fd = file->descriptor();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;  // a prune holds it and removes it
            return file;                          // no locks here: nothing prunes it either
        }
        struct stat own {}, named {};
        if (::fstat(fd, &own) == 0 && ::lstat(file->path().c_str(), &named) == 0 && own.st_dev == named.st_dev &&
            own.st_ino == named.st_ino) {
            return file;
        }
    }
    return last;
}

}  // namespace

Result<std::string> store_imported_file(const fs::path& folder, std::span<const std::uint8_t> bytes,
                                        std::string_view extension) {
    if (Status store = check_image_store(folder); !store) return Error{store.error()};
    const std::string hash = hash_text(fnv1a_64(bytes));
    std::string name = hash;
    name.append(".").append(extension);
    const fs::path images = folder / kImagesFolder;
    const fs::path target = images / name;
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) return name;

    // Write under a name no other write uses, then rename into place, so a failed
    // write never leaves a truncated file under a content name.
    Result<PendingFile> temp = claim_store_temporary(images, hash);
    if (!temp) return Error{temp.error()};
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (Status written = temp->write(data); !written) return Error{written.error()};
    if (Status committed = temp->commit(target); !committed) return Error{committed.error()};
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
