#pragma once
// Fallback fonts for characters the UI fonts or the export font lack, found as the
// desktop finds them: through fontconfig, the first font in its order for "sans-serif"
// whose character set holds the character. Fonts of coloured bitmaps (emoji sets) and
// unscalable fonts are passed over: the atlas holds coverage only and the export draws
// outlines, both at any size.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plume {

// One face of a font file (a collection such as .ttc holds several).
struct FontFace {
    std::filesystem::path file;
    int index = 0;
    bool operator==(const FontFace&) const = default;
};

class FontFallback {
public:
    // The system's fonts, as fontconfig is set up on this machine. Nothing is read
    // until the first lookup.
    FontFallback();
    // Only the fonts in these folders (for tests).
    explicit FontFallback(std::vector<std::filesystem::path> folders);
    ~FontFallback();
    FontFallback(FontFallback&&) noexcept;
    FontFallback& operator=(FontFallback&&) noexcept;

    // The font to draw `c` with, or none when no font has it. Answers are remembered.
    std::optional<FontFace> find(char32_t c);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plume
