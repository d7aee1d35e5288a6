#include "board/user_folders.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "board/board_folder.h"
#include "board/recent_json.h"

namespace plume {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "plumedeck";
constexpr std::size_t kRecentLimit = 12;

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;  // relative XDG values are ignored
    return p;
}

// The XDG base folder named by `variable`, else $HOME/<fallback>, else none.
std::optional<fs::path> xdg_base(const char* variable, const char* home_fallback) {
    if (auto p = absolute_env(variable)) return p;
    if (auto home = absolute_env("HOME")) return *home / home_fallback;
    return std::nullopt;
}

std::optional<fs::path> data_folder() {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / kAppFolder;
}

std::optional<fs::path> config_folder() {
    auto base = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return *base / kAppFolder;
}

// The path's components with empty and "." parts dropped, so "a//b/./" equals "a/b".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    for (const fs::path& part : path) {
        const std::string& s = part.native();
        if (s.empty() || (s == "." && !out.empty())) continue;
        out.push_back(s);
    }
    return out;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_existing_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

}  // namespace

fs::path default_board_dir() {
    if (auto data = data_folder()) return *data / "default";
    return fs::path("plumedeck-board");
}

fs::path boards_root_dir() {
    const fs::path def = default_board_dir();
    if (!def.has_relative_path()) return fs::path(".");  // a root has no parent
    return def.parent_path();  // the empty relative path for "plumedeck-board"
}

std::optional<std::string> board_name_slug(std::string_view name) {
    // Decode to code points; invalid bytes are dropped like any other unusable character.
    std::vector<UChar32> chars;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const std::int32_t length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0) chars.push_back(c);
    }
    auto trim = [](std::vector<UChar32>& v) {
        std::size_t b = 0, e = v.size();
        while (b < e && u_isUWhiteSpace(v[b])) ++b;
        while (e > b && u_isUWhiteSpace(v[e - 1])) --e;
        v = std::vector<UChar32>(v.begin() + std::ptrdiff_t(b), v.begin() + std::ptrdiff_t(e));
    };
    trim(chars);
    std::vector<UChar32> kept;
    for (UChar32 c : chars) {
        const std::int8_t type = u_charType(c);
        const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (u_isUAlphabetic(c) || numeric || c == ' ' || c == '-' || c == '_') kept.push_back(c);
    }
    trim(kept);
    if (kept.empty()) return std::nullopt;
    std::string out;
    for (UChar32 c : kept) {
        std::uint8_t buf[4];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, c);
        out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
    }
    return out;
}

std::string folder_display_name(const fs::path& folder) {
    std::vector<std::string> parts = components(folder);
    const bool has_last = !parts.empty() && parts.back() != ".." && parts.back() != "/" &&
                          !(parts.size() == 1 && parts.back() == ".");
    if (!has_last) return lossy_utf8(folder.native());
    return lossy_utf8(parts.back());
}

std::optional<fs::path> recent_file_path() {
    if (auto config = config_folder()) return *config / "recent.json";
    return std::nullopt;
}

namespace {

// The boards of a recent.json text that still exist as folders; none when the text is
// not one.
std::vector<fs::path> existing_boards_in(const std::string& text) {
    Result<Recent> recent = deserialize_recent(text);
    if (!recent) return {};
    std::vector<fs::path> out;
    for (fs::path& p : recent->boards) {
        if (is_existing_folder(p)) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<fs::path> load_recent_boards() {
    const std::optional<fs::path> file = recent_file_path();
    if (!file) return {};
    Result<std::string> text = read_whole_file(*file);
    return text ? existing_boards_in(*text) : std::vector<fs::path>{};
}

void add_recent_board(const fs::path& folder) {
    const std::optional<fs::path> file = recent_file_path();
    if (!file) return;
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) canonical = folder;

    const Result<std::string> current = read_whole_file(*file);
    Recent recent;
    recent.boards.push_back(canonical);
    for (fs::path& p : current ? existing_boards_in(*current) : std::vector<fs::path>{}) {
        if (recent.boards.size() >= kRecentLimit) break;
        if (!same_path(p, canonical)) recent.boards.push_back(std::move(p));
    }
    Result<std::string> text = serialize_recent(recent);
    if (!text) return;
    // Opening the board that is already the newest changes nothing: the file is not
    // written again (each write waits for the disk, at every start of the program).
    if (current && *current == *text) return;
    fs::create_directories(file->parent_path(), ec);
    // Replaced whole, never written in place: a crash leaves the old list or the new.
    const fs::path temp = file->parent_path() / (".recent.json." + std::to_string(::getpid()) + ".tmp");
    if (!replace_file(*file, temp, *text)) ::unlink(temp.c_str());
}

}  // namespace plume
