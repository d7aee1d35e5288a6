#pragma once
// The bookkeeping behind the growing font atlas, free of any toolkit or font file:
// which size steps text is rasterised at, which characters the program has shown, and
// where characters the toolkit cannot store (its code points are 16 bits) are kept.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plume {

// Text is rasterised at sizes 4 · 1.25^k pixels rounded to whole pixels (the rasteriser
// works in whole pixels), k = 0 … kSizeStepCount − 1 (4 to 178), so below the largest
// step a glyph is drawn within about ±12 % of the size it was rasterised at.
inline constexpr float kSmallestSizeStep = 4.0f;
inline constexpr float kSizeStepRatio = 1.25f;
inline constexpr int kSizeStepCount = 18;

// The size of step `index` (clamped to the ladder): 4, 5, 6, 8, 10, 12, 15, 19, …
float size_step(int index);

// The step nearest to `size` in proportion (the smallest for sizes below 4, the largest
// beyond it, the smallest for sizes that are not positive numbers).
int size_step_index(float size);

// Code points the atlas keeps in the private-use area instead of under their own code:
// characters beyond the Basic Multilingual Plane, and private-use characters of the
// text itself (so they cannot be mistaken for a mapped one).
inline constexpr char32_t kFirstPrivateCode = 0xE000;
inline constexpr char32_t kLastPrivateCode = 0xF8FF;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

bool needs_private_code(char32_t c);
// True when some character of `utf8` needs a private code.
bool has_private_code_characters(std::string_view utf8);

// The characters the program has shown, and the private codes given out so far. Codes
// are handed out in the order characters first appear and kept for the run, so a text
// maps the same wherever it is measured or drawn. When every private code is taken,
// further such characters show as U+FFFD.
class CharacterLedger {
public:
    CharacterLedger();

    // The text as the atlas holds it (private codes in place of the characters above,
    // U+FFFD for bytes that are not UTF-8), recording each character as in use.
    std::string atlas_text(std::string_view utf8);
    // Records the characters of `utf8` without mapping them (e.g. typed input).
    void note_text(std::string_view utf8);
    // Records a character the interface's own texts use (no news, not a text's).
    void seed(char32_t c);

    // The code a character is kept under in the atlas, giving out a private code when
    // it needs one (the character is not recorded as in use).
    char32_t atlas_code(char32_t c);
    // The character a private code stands for, when one was given out.
    std::optional<char32_t> character_of(char32_t code) const;
    // The text `atlas_text` gave out, with the characters back in place of their private
    // codes (what an input that holds atlas text was typed as).
    std::string text_of(std::string_view atlas) const;

    // True when a character new to the ledger was recorded since the last take_news();
    // `has_text_news`: also a seeded one that a text used for the first time.
    bool has_news() const { return has_news_; }
    bool has_text_news() const { return has_text_news_; }
    void take_news() { has_news_ = has_text_news_ = false; }

    // The characters in use, ascending: their own code points (not the private codes).
    // `texts_only`: only those of texts (ASCII counts as one), not the seeded ones.
    std::vector<char32_t> characters(bool texts_only = false) const;
    bool in_use(char32_t c) const;
    // In use by a text (not only seeded).
    bool used_by_text(char32_t c) const;

private:
    void use(char32_t c);

    std::unique_ptr<std::bitset<0x10000>> plane0_;  // characters in use below U+10000
    std::unique_ptr<std::bitset<0x10000>> texts_;   // those of them that texts used
    std::vector<char32_t> beyond_;                  // characters in use from U+10000, unsorted
    std::unordered_map<char32_t, char32_t> code_of_;
    std::vector<char32_t> character_of_code_;       // index = code − kFirstPrivateCode
    bool has_news_ = false;
    bool has_text_news_ = false;
};

}  // namespace plume
