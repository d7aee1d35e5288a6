#pragma once
// The user-interface fonts: DejaVu Sans (proportional) and DejaVu Sans Mono, linked into
// the program with Symbola (the lock and pin badges), and for characters they lack the
// fonts the desktop finds through fontconfig, read from the system when first needed.
//
// The atlas grows with the text. Every text shown passes through atlas_text(), which
// records its characters; between frames refresh() rebuilds the atlas when characters
// or sizes appeared that it lacks. Text is rasterised at size steps of about 1.25
// (font_atlas.h) and drawn with the step nearest the wanted size: the small steps are
// baked from the start, the large ones when first asked for and dropped again once
// unused for a while. Beyond the largest step the largest is enlarged.
//
// The toolkit stores 16-bit code points, so characters beyond U+FFFF (most emoji) live
// in the atlas under private-use code points: text must be measured and drawn as
// atlas_text() returns it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "platform/font_atlas.h"
#include "export/font_fallback.h"

namespace plume {

enum class FontFamily { Proportional, Monospace };

// The size of ImGui's default font (widgets and windows).
inline constexpr float kDefaultFontSize = 14.0f;
// Baked from the start: the proportional steps below kStartSizeSteps (4 to 37 pixels)
// and the monospace ones from kFirstStartMonospaceStep (8 to 37). The larger steps
// ("large") hold only the characters of texts, not all the interface's own.
inline constexpr int kStartSizeSteps = 11;
inline constexpr int kFirstStartMonospaceStep = 3;
// A step beyond the start set is dropped when no text asked for it in this many frames.
inline constexpr std::uint64_t kUnusedStepFrames = 600;

bool is_start_step(FontFamily family, int index);

class UiFonts {
public:
    UiFonts();
    ~UiFonts();
    UiFonts(UiFonts&&) noexcept;
    UiFonts& operator=(UiFonts&&) noexcept;

    // The font to draw text of `size` points with: ImDrawList::AddText(font, size, ...).
    // A step not baked yet is asked for, and the nearest baked one stands in meanwhile.
    ImFont* pick(FontFamily family, float size);
    // The widgets' font (ImGui's default).
    ImFont* default_font() const { return default_font_; }

    // The text as the atlas draws it, its characters recorded as in use.
    std::string atlas_text(std::string_view utf8) { return ledger_.atlas_text(utf8); }
    // The text the user typed into an input holding atlas text (see CharacterLedger).
    std::string text_of(std::string_view atlas) const { return ledger_.text_of(atlas); }
    // Records the characters of text the user typed or pasted.
    void note_text(std::string_view utf8) { ledger_.note_text(utf8); }

    // Once per frame, between frames: counts the frame and rebuilds the atlas when it
    // lacks characters or sizes in use, or holds large sizes no longer used. True when
    // the atlas was rebuilt (its texture must be uploaded again, every ImFont* is new).
    Result<bool> refresh(ImFontAtlas& atlas);
    // True when refresh() would rebuild now.
    bool needs_rebuild() const;
    // Counts the atlas builds; measurements made with an older build are stale.
    std::uint64_t generation() const { return generation_; }

    // The font baked for step `index` of the family, or null.
    ImFont* baked(FontFamily family, int index) const;
    // Where fallback fonts are looked up (tests use a fixed set of folders).
    void use_fallback(FontFallback fallback);

    // Builds the atlas with the start set of steps. The atlas's RGBA texture data is
    // premultiplied, as every colour and texture of this program is.
    Status build(ImFontAtlas& atlas);

private:
    struct Sources;
    struct Glyph;

    // The source (index into the sources) that draws `c` in `family`, or −1.
    int source_for(FontFamily family, char32_t c);
    Status build_once(ImFontAtlas& atlas);
    bool step_kept(int family, int index) const;

    std::unique_ptr<Sources> sources_;
    CharacterLedger ledger_;
    std::array<std::array<ImFont*, kSizeStepCount>, 2> fonts_{};
    std::array<std::array<std::uint64_t, kSizeStepCount>, 2> last_use_{};
    std::array<std::array<bool, kSizeStepCount>, 2> wanted_{};
    int largest_step_ = kSizeStepCount - 1;  // lowered when the atlas grows too large
    ImFont* default_font_ = nullptr;
    std::uint64_t frame_ = 1;
    std::uint64_t generation_ = 0;
    std::uint64_t last_build_frame_ = 0;
    std::vector<std::vector<ImWchar>> ranges_;  // the glyph ranges of the built atlas
};

// Adds the fonts to the atlas and builds it with FreeType.
Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas);

}  // namespace plume
