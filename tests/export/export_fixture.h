/*
 * Shared helpers for the export tests: builders for Items of each kind with a position and size,
 * pixel readers over RgbaImage, and a fixture that parses the export font before each test.
 * make_item fills only kind, pos and size, so every other field of a built item keeps its default,
 * and image_item and note_item add the file name or the note's text and colour index on top of it.
 * The operator<< for Rgb lets gtest print mismatching colours as three numbers instead of raw
 * bytes.
 */
#pragma once
// Shared pieces of the export tests: a temporary folder, item builders and the
// carried font.

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "board/records.h"
#include "export/text.h"
#include "image/image.h"
#include "support/temp_folder.h"

namespace plume::export_test {

using testing::TempFolder;

inline Item make_item(Kind kind, float x, float y, float w, float h) {
    Item item;
    item.kind = std::move(kind);
    item.pos = {x, y};
    item.size = {w, h};
    return item;
}

inline Item image_item(std::string file, float x, float y, float w, float h) {
    Item item = make_item(kind::Image{}, x, y, w, h);
    item.file = std::move(file);
    return item;
}

inline Item note_item(std::string text, std::uint8_t color, float x, float y, float w, float h) {
    return make_item(kind::Note{std::move(text), color}, x, y, w, h);
}

inline Rgb pixel_rgb(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    // Only the first three bytes of the pixel are read; alpha is ignored, so comparisons are of
    // colour alone.
    const std::uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

// Pixels of the rectangle whose colour differs from the given one.
inline int count_other_than(const RgbaImage& image, Rgb color, std::uint32_t x0, std::uint32_t y0,
                            std::uint32_t x1, std::uint32_t y1) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        // The rectangle is half-open: columns x0 to x1 - 1 and rows y0 to y1 - 1.
        for (std::uint32_t x = x0; x < x1; ++x) n += !(pixel_rgb(image, x, y) == color);
    }
    return n;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto parsed = parse_export_font();
        // A fatal failure in SetUp makes gtest skip the test body, so font() is never reached with
        // font_ empty.
        ASSERT_TRUE(parsed) << parsed.error();
        font_.emplace(std::move(parsed).value());
    }
    Font& font() { return *font_; }

private:
    std::optional<Font> font_;
};

}  // namespace plume::export_test

namespace plume {
inline std::ostream& operator<<(std::ostream& out, Rgb c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
}  // namespace plume
