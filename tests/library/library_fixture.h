#pragma once
// Small boards built in temporary folders: images the test draws itself, written
// with our own PNG encoder, and board.json texts written by hand so these tests do
// not lean on the board writer.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "image/codec.h"
#include "support/temp_folder.h"
#include "support/test_images.h"
#include "image/image.h"

namespace plume::testing {

inline void write_image(const std::filesystem::path& path, const RgbaImage& image) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(write_png(path, image).ok()) << path;
}

// board.json for the given items, each an Image item naming its file unless the
// text is a whole item object (starting with '{').
inline void write_board(const std::filesystem::path& folder, const std::vector<std::string>& items) {
    std::string text = "{\"items\":[";
    std::uint64_t id = 1;
    for (const std::string& item : items) {
        if (id > 1) text += ',';
        if (!item.empty() && item[0] == '{') {
            text += item;
        } else {
            text += "{\"id\":" + std::to_string(id) + ",\"file\":\"" + item + "\",\"pos\":[0,0],\"size\":[10,10]}";
        }
        ++id;
    }
    text += "],\"view\":{\"offset\":[0,0],\"zoom\":1},\"next_id\":" + std::to_string(id) + "}";
    write_text(folder / "board.json", text);
}

// Points the per-user folders at temporary ones for the life of the object:
// the boards root is <data>/plumedeck and recent.json lies in <config>/plumedeck.
class UserFolders {
public:
    UserFolders() : saved_data_(get("XDG_DATA_HOME")), saved_config_(get("XDG_CONFIG_HOME")) {
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        std::filesystem::create_directories(root());
    }
    ~UserFolders() {
        restore("XDG_DATA_HOME", saved_data_);
        restore("XDG_CONFIG_HOME", saved_config_);
    }

    std::filesystem::path root() const { return folder_ / "data" / "plumedeck"; }
    // A folder outside the boards root, reachable only through the recent list.
    std::filesystem::path elsewhere(std::string_view name) const { return folder_ / "elsewhere" / name; }

    void write_recent(const std::vector<std::filesystem::path>& boards) const {
        std::string text = "{\"boards\":[";
        for (std::size_t i = 0; i < boards.size(); ++i) {
            if (i) text += ',';
            text += "\"" + boards[i].string() + "\"";
        }
        text += "]}";
        write_text(folder_ / "config" / "plumedeck" / "recent.json", text);
    }

private:
    static std::optional<std::string> get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }

    TempFolder folder_;
    std::optional<std::string> saved_data_;
    std::optional<std::string> saved_config_;
};

}  // namespace plume::testing
