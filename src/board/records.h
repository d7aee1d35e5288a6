#pragma once
// The in-memory records of one board. Field names are the keys of board.json and
// enum value names are the texts the file stores, so both are fixed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include "filters/view_mode.h"
#include "image/image.h"

namespace plume {

enum class Analysis : std::uint8_t { None, Values3, Values5, Saturation, Detail, Squint };
enum class Guide : std::uint8_t { None, Thirds, PhiGrid, GoldenSpiral, Diagonals, Center };
enum class WatermarkPosition : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Center, Tiled };

// Every value of each enum, in declared order (the order commands cycle through).
inline constexpr std::array<Analysis, 6> kAllAnalyses = {
    Analysis::None, Analysis::Values3, Analysis::Values5,
    Analysis::Saturation, Analysis::Detail, Analysis::Squint};
inline constexpr std::array<Guide, 6> kAllGuides = {
    Guide::None, Guide::Thirds, Guide::PhiGrid, Guide::GoldenSpiral, Guide::Diagonals, Guide::Center};
inline constexpr std::array<WatermarkPosition, 6> kAllWatermarkPositions = {
    WatermarkPosition::TopLeft, WatermarkPosition::TopRight, WatermarkPosition::BottomLeft,
    WatermarkPosition::BottomRight, WatermarkPosition::Center, WatermarkPosition::Tiled};

// The value after (forward) or before the current one, wrapping at both ends. A
// value not in the list counts as the first entry. The list is never empty.
template <typename E>
E cycle_in_list(std::span<const E> list, E current, bool forward) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == current) { index = i; break; }
    }
    const std::size_t n = list.size();
    return forward ? list[(index + 1) % n] : list[(index + n - 1) % n];
}

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// Visible part of an image as fractions of the unrotated, unmirrored image.
struct CropRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 1.0f;
    float max_y = 1.0f;
    bool operator==(const CropRect&) const = default;
};

// Screen rectangle of a pinned item, in pixels relative to the canvas's top-left corner.
struct PinnedRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const PinnedRect&) const = default;
};

// The kind of an item, with its payload. Variant order is the file's order.
namespace kind {
struct Image {
    bool operator==(const Image&) const = default;
};
struct Palette {
    std::vector<Rgb> colors;
    bool operator==(const Palette&) const = default;
};
struct Note {
    std::string text;
    std::uint8_t color = 0;  // index of the note colour, used modulo 5
    bool operator==(const Note&) const = default;
};
struct Frame {
    std::string title;
    bool operator==(const Frame&) const = default;
};
}  // namespace kind

using Kind = std::variant<kind::Image, kind::Palette, kind::Note, kind::Frame>;

struct Item {
    std::uint64_t id = 0;
    std::string file;             // image file name inside images/; empty for other kinds
    Vec2 pos;                     // top-left corner, board units
    Vec2 size;                    // displayed extent after crop and quarter turns
    std::uint8_t rotation = 0;    // quarter turns clockwise, used modulo 4
    bool flip_x = false;
    bool grayscale = false;
    Analysis analysis = Analysis::None;
    Guide guide = Guide::None;
    std::uint8_t guide_orientation = 0;  // golden spiral: bit 0 mirrors x, bit 1 mirrors y
    CropRect crop;
    Kind kind = kind::Image{};
    bool locked = false;
    std::optional<PinnedRect> pinned;  // present exactly while pinned to the screen
    std::vector<std::string> tags;

    bool operator==(const Item&) const = default;
};

struct View {
    Vec2 offset;        // screen pixels from the canvas's top-left corner to board (0, 0)
    float zoom = 1.0f;  // screen pixels per board unit
    bool operator==(const View&) const = default;
};

struct WindowSettings {
    float opacity = 1.0f;
    bool always_on_top = false;
    bool operator==(const WindowSettings&) const = default;
};

struct Watermark {
    std::string text;
    WatermarkPosition position = WatermarkPosition::BottomRight;
    float opacity = 0.6f;
    bool operator==(const Watermark&) const = default;
};

struct WatchCursor {
    float x = 0.0f;
    float y = 0.0f;
    float row_height = 0.0f;
    bool operator==(const WatchCursor&) const = default;
};

struct WatchFolder {
    std::filesystem::path path;
    std::vector<std::string> seen;
    std::vector<std::string> skipped;
    std::optional<std::uint64_t> frame;  // id of the Frame item receiving new images
    WatchCursor cursor;
    bool operator==(const WatchFolder&) const = default;
};

struct Board {
    std::vector<Item> items;  // stacking order, later items on top
    View view;
    std::uint64_t next_id = 0;
    WindowSettings window;
    Watermark watermark;
    std::optional<std::filesystem::path> export_dir;  // absent: exports/ inside the board folder
    std::optional<WatchFolder> watch;
    bool operator==(const Board&) const = default;
};

}  // namespace plume

namespace plume {

// recent.json: board folders, newest first.
struct Recent {
    std::vector<std::filesystem::path> boards;
    bool operator==(const Recent&) const = default;
};

// How the item is shown and exported: its analysis when not None, else Gray when its
// grayscale flag is set, else Plain.
inline ViewMode view_mode_of(const Item& item) {
    if (item.analysis != Analysis::None) return ViewMode(std::uint8_t(item.analysis));
    return item.grayscale ? ViewMode::Gray : ViewMode::Plain;
}

// The item with this id, or null.
inline const Item* find_item(const Board& board, std::uint64_t id) {
    for (const Item& item : board.items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}
inline Item* find_item(Board& board, std::uint64_t id) {
    return const_cast<Item*>(find_item(std::as_const(board), id));
}

}  // namespace plume
