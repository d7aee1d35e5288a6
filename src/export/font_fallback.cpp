/*
 * Finds the font file and face to draw a character with, by walking fontconfig's sans-serif sort
 * order. FontFallback holds a State behind a pointer. The first find runs start, which loads
 * either the system set-up or a bare configuration with only the given folders, then sorts every
 * font once. Each lookup scans that sorted set for the first usable font whose character set holds
 * the character. The answer, found or not, is cached per character, so each character is scanned
 * at most once.
 */
#include "export/font_fallback.h"

#include <fontconfig/fontconfig.h>

#include <unordered_map>
#include <utility>

namespace plume {

struct FontFallback::State {
    std::vector<std::filesystem::path> folders;  // empty: the system's set-up
    FcConfig* config = nullptr;
    FcFontSet* sorted = nullptr;  // every font, in the order fontconfig prefers for sans-serif
    // This is set before loading, so a load that fails is not tried again on every find. config
    // and sorted then stay null, and every lookup gives none.
    bool started = false;
    // Misses are stored as empty optionals too, so a character that no font holds is not scanned
    // for again.
    std::unordered_map<char32_t, std::optional<FontFace>> answers;

    ~State() {
        if (sorted) FcFontSetDestroy(sorted);
        if (config) FcConfigDestroy(config);
    }

    void start() {
        started = true;
        if (folders.empty()) {
            config = FcInitLoadConfigAndFonts();
        } else {
            config = FcConfigCreate();
            if (config) {
                // The user's font cache, as the system set-up has it (else fontconfig
                // complains that it has nowhere to keep the folders' cache).
                FcConfigParseAndLoadFromMemory(
                    config, reinterpret_cast<const FcChar8*>("<fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>"),
                    FcFalse);
                for (const std::filesystem::path& folder : folders) {
                    FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
                }
            }
        }
        if (!config) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!pattern) return;
        // The pattern gets the configuration's substitutions and then the defaults before sorting.
        // Without them the order would not be the one the desktop uses for sans-serif.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The sort is untrimmed, so a font whose coverage an earlier one already holds is kept. It
        // is needed when that earlier font is skipped as coloured or unscalable.
        sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
    }

    static bool usable(FcPattern* font) {
        FcBool flag = FcFalse;
        // A font that does not state a flag is taken as usable; only an explicit colour or
        // non-scalable flag rules it out.
        if (FcPatternGetBool(font, FC_COLOR, 0, &flag) == FcResultMatch && flag) return false;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) return false;
        return true;
    }

    std::optional<FontFace> look_up(char32_t c) const {
        if (!sorted) return std::nullopt;
        for (int i = 0; i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
            if (!FcCharSetHasChar(charset, FcChar32(c)) || !usable(font)) continue;
            FcChar8* file = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            int index = 0;
            // A pattern without an index is taken as the file's first face.
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            return FontFace{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
        }
        return std::nullopt;
    }
};

FontFallback::FontFallback() : state_(std::make_unique<State>()) {}

FontFallback::FontFallback(std::vector<std::filesystem::path> folders) : state_(std::make_unique<State>()) {
    state_->folders = std::move(folders);
}

FontFallback::~FontFallback() = default;
FontFallback::FontFallback(FontFallback&&) noexcept = default;
FontFallback& FontFallback::operator=(FontFallback&&) noexcept = default;

std::optional<FontFace> FontFallback::find(char32_t c) {
    // Start-up is deferred to the first find, so constructing costs nothing. A moved-from object
    // holds a null state_ and cannot be used.
    if (!state_->started) state_->start();
    if (auto found = state_->answers.find(c); found != state_->answers.end()) return found->second;
    std::optional<FontFace> face = state_->look_up(c);
    state_->answers.emplace(c, face);
    return face;
}

}  // namespace plume
