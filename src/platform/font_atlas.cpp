/*
 * Sizes and characters for the font atlas. atlas_text and note_text decode UTF-8 with
 * next_character and pass each non-ASCII character to use, which records it in the plane-0 bitsets
 * or in beyond_ and raises the news flags. atlas_code gives private codes in the order characters
 * are first mapped, and character_of and text_of turn them back. Printable ASCII and U+FFFD are
 * set in both bitsets by the constructor, so they never count as news.
 */
#include "platform/font_atlas.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace plume {
namespace {

// 0xF8FF − 0xE000 + 1 = 6400 codes.
constexpr std::size_t kPrivateCodeCount = std::size_t(kLastPrivateCode - kFirstPrivateCode) + 1;

// Decodes one UTF-8 sequence at `i`, advancing it; malformed bytes read as U+FFFD, one
// byte at a time.
char32_t next_character(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    if (p[0] < 0x80) {
        ++i;
        return p[0];
    }
    // A length of 0 is taken as malformed, so only the lead byte is skipped and the next byte is
    // decoded on its own.
    const std::size_t length = utf8_sequence_length(p, s.size() - i);
    if (length == 0) {
        ++i;
        return kReplacementCharacter;
    }
    // The lead byte keeps 7 − length bits: for C3 A9 the lead gives 0xC3 & 0x1F = 3, and (3 << 6)
    // | 0x29 = U+00E9.
    char32_t c = char32_t(p[0]) & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (char32_t(p[k]) & 0x3F);
    i += length;
    return c;
}

// C0 controls, DEL and the C1 controls 0x80–0x9F are never recorded.
bool is_drawn(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace

float size_step(int index) {
    index = std::clamp(index, 0, kSizeStepCount - 1);
    // Index 3 gives 4 · 1.953 = 7.81, which rounds to 8; index 17 gives 177.6, which rounds to
    // 178.
    return std::round(kSmallestSizeStep * std::pow(kSizeStepRatio, float(index)));
}

int size_step_index(float size) {
    if (!(size > kSmallestSizeStep)) return 0;  // also NaN
    if (!(size < size_step(kSizeStepCount - 1))) return kSizeStepCount - 1;  // also infinity
    // The neighbouring step nearer in proportion.
    int above = 1;
    while (size_step(above) < size) ++above;
    // Size 7 stops at above = 3 (step 8): 7/6 = 1.167 is more than 8/7 = 1.143, so 8 is chosen; a
    // tie goes to the lower step.
    return size / size_step(above - 1) <= size_step(above) / size ? above - 1 : above;
}

bool needs_private_code(char32_t c) {
    return c > 0xFFFF || (c >= kFirstPrivateCode && c <= kLastPrivateCode);
}

bool has_private_code_characters(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        if ((unsigned char)utf8[i] < 0x80) {
            ++i;
            continue;
        }
        if (needs_private_code(next_character(utf8, i))) return true;
    }
    return false;
}

CharacterLedger::CharacterLedger()
    : plane0_(std::make_unique<std::bitset<0x10000>>()), texts_(std::make_unique<std::bitset<0x10000>>()) {
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        plane0_->set(c);
        texts_->set(c);
    }
    plane0_->set(kReplacementCharacter);
    texts_->set(kReplacementCharacter);
}

void CharacterLedger::seed(char32_t c) {
    if (is_drawn(c) && c < 0x10000) plane0_->set(c);
}

void CharacterLedger::use(char32_t c) {
    if (!is_drawn(c)) return;
    if (c < 0x10000) {
        if (texts_->test(c)) return;
        texts_->set(c);
        has_text_news_ = true;
        // A seeded character raises has_text_news_ only, not has_news_, because its glyph exists
        // already.
        if (plane0_->test(c)) return;  // seeded: in the atlas already
        plane0_->set(c);
    } else {
        // This is a linear search, since characters beyond U+FFFF are expected to be few.
        if (std::find(beyond_.begin(), beyond_.end(), c) != beyond_.end()) return;
        beyond_.push_back(c);
        has_text_news_ = true;
    }
    has_news_ = true;
}

char32_t CharacterLedger::atlas_code(char32_t c) {
    if (!needs_private_code(c)) return c;
    if (auto found = code_of_.find(c); found != code_of_.end()) return found->second;
    // Nothing is recorded here, so every later call for an unmapped character again gives U+FFFD.
    if (character_of_code_.size() >= kPrivateCodeCount) return kReplacementCharacter;
    const char32_t code = kFirstPrivateCode + char32_t(character_of_code_.size());
    character_of_code_.push_back(c);
    code_of_.emplace(c, code);
    return code;
}

std::optional<char32_t> CharacterLedger::character_of(char32_t code) const {
    if (code < kFirstPrivateCode || code > kLastPrivateCode) return std::nullopt;
    const std::size_t index = code - kFirstPrivateCode;
    if (index >= character_of_code_.size()) return std::nullopt;
    return character_of_code_[index];
}

std::string CharacterLedger::atlas_text(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char b) { return (unsigned char)b < 0x80; });
    if (ascii) return std::string(utf8);  // ASCII is always in use and never mapped
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next_character(utf8, i);
        // ASCII is copied unrecorded; the printable range is preset, and controls below 0x20 are
        // not drawn anyway.
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        use(c);
        append_utf8(out, atlas_code(c));
    }
    return out;
}

std::string CharacterLedger::text_of(std::string_view atlas) const {
    std::string out;
    out.reserve(atlas.size());
    for (std::size_t i = 0; i < atlas.size();) {
        if ((unsigned char)atlas[i] < 0x80) {
            out += atlas[i++];
            continue;
        }
        const char32_t c = next_character(atlas, i);
        // Codes that were never given out pass through unchanged, but malformed bytes come back as
        // U+FFFD, so the result is not byte-exact for such input.
        append_utf8(out, character_of(c).value_or(c));
    }
    return out;
}

void CharacterLedger::note_text(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        if ((unsigned char)utf8[i] < 0x80) {
            ++i;
            continue;
        }
        use(next_character(utf8, i));
    }
}

std::vector<char32_t> CharacterLedger::characters(bool texts_only) const {
    std::vector<char32_t> out;
    const std::bitset<0x10000>& set = texts_only ? *texts_ : *plane0_;
    // Each call scans all 65536 bits.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (set.test(c)) out.push_back(c);
    }
    std::vector<char32_t> beyond = beyond_;
    std::sort(beyond.begin(), beyond.end());
    out.insert(out.end(), beyond.begin(), beyond.end());
    return out;
}

bool CharacterLedger::used_by_text(char32_t c) const {
    if (c < 0x10000) return texts_->test(c);
    // beyond_ is filled only by use and seed ignores codes from U+10000, so here in_use already
    // means used by a text.
    return in_use(c);
}

bool CharacterLedger::in_use(char32_t c) const {
    if (c < 0x10000) return plane0_->test(c);
    return std::find(beyond_.begin(), beyond_.end(), c) != beyond_.end();
}

}  // namespace plume
