#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <span>
#include <unordered_map>
#include <utility>

#include "base/embedded.h"
#include "base/text.h"

PLUME_EMBEDDED(font_sans)
PLUME_EMBEDDED(font_mono)
PLUME_EMBEDDED(font_symbols)

namespace plume {
namespace {

// Recorded as in use from the start: what the interface's own texts use (Latin-1,
// Latin Extended-A, general punctuation, currency signs, arrows, geometric shapes, and
// the minus sign and the close cross of the buttons).
constexpr std::pair<char32_t, char32_t> kStartRanges[] = {
    {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2190, 0x21FF}, {0x25A0, 0x25FF},
    {0x2212, 0x2212}, {0x2715, 0x2715},
};
// The lock and pin badges get the first private codes.
constexpr char32_t kBadges[] = {U'\U0001F512', U'\U0001F4CC'};

// Past this many texels the largest steps baked on demand are given up (the texture
// stays well inside what OpenGL 3.3 drivers accept).
constexpr long kMaxAtlasTexels = 4096L * 4096L;

enum SourceIndex { kSans = 0, kMono = 1, kSymbols = 2 };

bool is_start_character(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return true;
    for (const auto& [first, last] : kStartRanges) {
        if (c >= first && c <= last) return true;
    }
    return c == 0xFFFD;
}

// Symbols and emoji, which the linked-in Symbola draws before any system font is asked.
bool is_symbol(char32_t c) { return (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FBFF); }

// The texels a font of `count` glyphs at `size` pixels is expected to take, glyph boxes
// and padding (an over-estimate for Latin, about right for ideographs).
long expected_texels(std::size_t count, float size) {
    const double box = double(size) * 0.85 + 2.0;
    return long(double(count) * box * box);
}

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// [first, last] pairs ending in 0, as ImGui takes glyph ranges.
std::vector<ImWchar> glyph_ranges(const std::vector<char32_t>& sorted) {
    std::vector<ImWchar> out;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        out.push_back(ImWchar(sorted[i]));
        out.push_back(ImWchar(sorted[j]));
        i = j + 1;
    }
    out.push_back(0);
    return out;
}

}  // namespace

bool is_start_step(FontFamily family, int index) {
    if (family == FontFamily::Proportional) return index >= 0 && index < kStartSizeSteps;
    return index >= kFirstStartMonospaceStep && index < kStartSizeSteps;
}

// The font files text is drawn from: the three linked in, then the fallback files in the
// order they were first needed. Each is kept open for the run.
struct UiFonts::Sources {
    struct Source {
        std::vector<std::uint8_t> owned;  // empty for the linked-in fonts
        std::span<const std::uint8_t> bytes;
        int index = 0;
        FontFace face_id;
        FtFace face;
    };
    FtLibrary library;
    std::vector<std::unique_ptr<Source>> list;
    FontFallback fallback;
    std::array<std::unordered_map<char32_t, int>, 2> source_of;

    Sources() {
        FT_Library raw = nullptr;
        if (FT_Init_FreeType(&raw) == 0) library.reset(raw);
        add(embedded_font_sans(), {}, 0, {});
        add(embedded_font_mono(), {}, 0, {});
        add(embedded_font_symbols(), {}, 0, {});
    }

    int add(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> owned, int index, FontFace id) {
        auto source = std::make_unique<Source>();
        source->owned = std::move(owned);
        source->bytes = source->owned.empty() ? bytes : std::span<const std::uint8_t>(source->owned);
        source->index = index;
        source->face_id = std::move(id);
        FT_Face raw = nullptr;
        if (library && !source->bytes.empty() &&
            FT_New_Memory_Face(library.get(), source->bytes.data(), FT_Long(source->bytes.size()), index, &raw) == 0) {
            source->face.reset(raw);
        }
        list.push_back(std::move(source));
        return int(list.size()) - 1;
    }

    // Faces are sized by line height (ascender to descender), so a fallback face is
    // scaled by this to match the em of `primary`.
    float em_scale(int source, int primary) const {
        auto ratio = [this](int s) {
            const FT_Face face = list[std::size_t(s)]->face.get();
            if (!face || face->units_per_EM == 0 || face->ascender - face->descender <= 0) return 0.0f;
            return float(face->ascender - face->descender) / float(face->units_per_EM);
        };
        const float mine = ratio(source);
        const float theirs = ratio(primary);
        if (!(mine > 0.0f) || !(theirs > 0.0f)) return 1.0f;
        return std::clamp(mine / theirs, 0.5f, 2.0f);
    }

    bool has(int source, char32_t c) const {
        const Source& s = *list[std::size_t(source)];
        return s.face && FT_Get_Char_Index(s.face.get(), FT_ULong(c)) != 0;
    }

    // The source of a fallback file, opened the first time; −1 when it cannot be read.
    int source_of_file(const FontFace& id) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i]->face_id.file.empty() && list[i]->face_id == id) return list[i]->face ? int(i) : -1;
        }
        std::vector<std::uint8_t> bytes = read_file(id.file);
        const int added = add({}, std::move(bytes), id.index, id);
        return list[std::size_t(added)]->face ? added : -1;
    }
};

struct UiFonts::Glyph {
    ImFont* font = nullptr;
    ImWchar code = 0;
    int rect_id = -1;
    int width = 0;
    int height = 0;
    int top = 0;  // rows from the baseline up to the bitmap's first row
    std::vector<std::uint8_t> coverage;
};

UiFonts::UiFonts() : sources_(std::make_unique<Sources>()) {
    for (const auto& [first, last] : kStartRanges) {
        for (char32_t c = first; c <= last; ++c) ledger_.seed(c);
    }
    for (char32_t badge : kBadges) {
        std::string utf8;
        append_utf8(utf8, badge);
        (void)ledger_.atlas_text(utf8);
    }
}

UiFonts::~UiFonts() = default;
UiFonts::UiFonts(UiFonts&&) noexcept = default;
UiFonts& UiFonts::operator=(UiFonts&&) noexcept = default;

void UiFonts::use_fallback(FontFallback fallback) {
    sources_->fallback = std::move(fallback);
    for (auto& map : sources_->source_of) map.clear();
}

int UiFonts::source_for(FontFamily family, char32_t c) {
    auto& known = sources_->source_of[std::size_t(family)];
    if (auto found = known.find(c); found != known.end()) return found->second;
    int source = -1;
    const int primary = family == FontFamily::Proportional ? kSans : kMono;
    if (sources_->has(primary, c)) {
        source = primary;
    } else if (family == FontFamily::Monospace && sources_->has(kSans, c)) {
        source = kSans;
    } else if (is_symbol(c) && sources_->has(kSymbols, c)) {
        source = kSymbols;
    } else if (is_start_character(c)) {
        // The interface's own characters come from the linked-in fonts alone, so a start
        // never waits for the system's font list.
    } else if (const std::optional<FontFace> face = sources_->fallback.find(c)) {
        const int file = sources_->source_of_file(*face);
        if (file >= 0 && sources_->has(file, c)) source = file;
    }
    if (source < 0 && sources_->has(kSymbols, c)) source = kSymbols;
    known.emplace(c, source);
    return source;
}

ImFont* UiFonts::baked(FontFamily family, int index) const {
    if (index < 0 || index >= kSizeStepCount) return nullptr;
    return fonts_[std::size_t(family)][std::size_t(index)];
}

ImFont* UiFonts::pick(FontFamily family, float size) {
    const std::size_t f = std::size_t(family);
    const int want = std::min(size_step_index(size), largest_step_);
    last_use_[f][std::size_t(want)] = frame_;
    if (!fonts_[f][std::size_t(want)]) wanted_[f][std::size_t(want)] = true;
    if (family == FontFamily::Proportional && default_font_ &&
        std::fabs(std::log(size / kDefaultFontSize)) <= std::fabs(std::log(size / size_step(want)))) {
        return default_font_;
    }
    if (ImFont* font = fonts_[f][std::size_t(want)]) return font;
    // Meanwhile the nearest baked step, preferring the larger of two as near.
    for (int d = 1; d < kSizeStepCount; ++d) {
        if (ImFont* font = baked(family, want + d)) return font;
        if (ImFont* font = baked(family, want - d)) return font;
    }
    return default_font_;
}

bool UiFonts::step_kept(int family, int index) const {
    if (is_start_step(FontFamily(family), index)) return true;
    const std::uint64_t used = last_use_[std::size_t(family)][std::size_t(index)];
    return index <= largest_step_ && used != 0 && frame_ - used < kUnusedStepFrames;
}

bool UiFonts::needs_rebuild() const {
    if (ledger_.has_news()) return true;
    bool stale = false;
    bool large = false;
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < kSizeStepCount; ++i) {
            const bool built = fonts_[std::size_t(f)][std::size_t(i)] != nullptr;
            if (wanted_[std::size_t(f)][std::size_t(i)] && i <= largest_step_) return true;
            if (built && !step_kept(f, i)) stale = true;
            if (built && i >= kStartSizeSteps) large = true;
        }
    }
    // The large steps hold the characters of texts only: one a text used first.
    if (large && ledger_.has_text_news()) return true;
    return stale && frame_ - last_build_frame_ >= kUnusedStepFrames;
}

Status UiFonts::build_once(ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    ranges_.clear();
    for (auto& family : fonts_) family.fill(nullptr);
    default_font_ = nullptr;
    if (!sources_->library) return Error{"FreeType could not start"};

    // Each family's characters by the source that draws them, for the small steps (all
    // characters in use) and the large ones (those of texts); characters the toolkit
    // cannot keep under their own code are rasterised here and added as custom glyphs.
    struct Plan {
        std::vector<std::pair<int, std::size_t>> ranges;  // source, index into ranges_
        std::vector<std::pair<int, char32_t>> custom;     // source, character
        std::size_t count = 0;
    };
    std::array<std::array<Plan, 2>, 2> plans;  // [family][large]
    for (int large = 0; large < 2; ++large) {
        const std::vector<char32_t> characters = ledger_.characters(large == 1);
        for (int f = 0; f < 2; ++f) {
            const FontFamily family = FontFamily(f);
            Plan& plan = plans[std::size_t(f)][std::size_t(large)];
            std::unordered_map<int, std::vector<char32_t>> by_source;
            std::vector<int> order;
            const int primary = family == FontFamily::Proportional ? kSans : kMono;
            for (char32_t c : characters) {
                const int source = source_for(family, c);
                if (source < 0) continue;
                // The interface's own characters come from the family's font alone until
                // a text uses them: a fallback face merged into every font would make
                // each start slower.
                if (source != primary && !ledger_.used_by_text(c)) continue;
                ++plan.count;
                if (needs_private_code(c)) {
                    plan.custom.emplace_back(source, c);
                    continue;
                }
                auto [it, fresh] = by_source.try_emplace(source);
                if (fresh) order.push_back(source);
                it->second.push_back(c);
            }
            // The family's own font first: it sets the line metrics, and ImGui takes a
            // character from the first font of a merge that has it.
            std::stable_partition(order.begin(), order.end(), [primary](int s) { return s == primary; });
            if (order.empty() || order.front() != primary) {
                order.insert(order.begin(), primary);
                by_source[primary].push_back(U' ');
            }
            for (int source : order) {
                ranges_.push_back(glyph_ranges(by_source[source]));
                plan.ranges.emplace_back(source, ranges_.size() - 1);
            }
        }
    }

    // Large steps that would not fit are given up, the largest first.
    auto expected = [&] {
        long texels = expected_texels(plans[0][0].count, kDefaultFontSize);
        for (int f = 0; f < 2; ++f) {
            for (int i = 0; i < kSizeStepCount; ++i) {
                if (step_kept(f, i)) {
                    texels += expected_texels(plans[std::size_t(f)][i >= kStartSizeSteps].count, size_step(i));
                }
            }
        }
        return texels;
    };
    while (largest_step_ >= kStartSizeSteps && expected() > kMaxAtlasTexels) --largest_step_;

    std::vector<Glyph> glyphs;
    auto add_family_font = [&](FontFamily family, float size, bool large) -> ImFont* {
        const Plan& plan = plans[std::size_t(family)][std::size_t(large)];
        const int primary = family == FontFamily::Proportional ? kSans : kMono;
        ImFont* font = nullptr;
        for (const auto& [source, range] : plan.ranges) {
            const Sources::Source& s = *sources_->list[std::size_t(source)];
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;  // the sources keep the bytes
            config.FontNo = s.index;
            config.OversampleH = 1;
            config.OversampleV = 1;
            config.MergeMode = font != nullptr;
            config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
            // A merged face keeps the text's baseline; it is scaled to the same em.
            const float pixels = font ? std::round(size * sources_->em_scale(source, primary)) : size;
            ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(s.bytes.data()), int(s.bytes.size()),
                                                       pixels, &config, ranges_[range].data());
            if (!font) font = added;
        }
        if (!font) return nullptr;
        for (const auto& [source, c] : plan.custom) {
            FT_Face face = sources_->list[std::size_t(source)]->face.get();
            FT_Size_RequestRec request{};
            request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
            request.height = FT_Long(std::lround(size * sources_->em_scale(source, primary))) * 64;
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
            if (FT_Request_Size(face, &request) != 0 || index == 0 ||
                FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
                continue;
            }
            const FT_GlyphSlot slot = face->glyph;
            Glyph glyph;
            glyph.font = font;
            glyph.code = ImWchar(ledger_.atlas_code(c));
            glyph.width = std::max(1, int(slot->bitmap.width));
            glyph.height = std::max(1, int(slot->bitmap.rows));
            glyph.top = slot->bitmap_top;
            glyph.coverage.assign(std::size_t(glyph.width) * std::size_t(glyph.height), 0);
            for (int y = 0; y < int(slot->bitmap.rows); ++y) {
                const std::uint8_t* row = slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch;
                std::copy(row, row + slot->bitmap.width, glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width);
            }
            glyph.rect_id = atlas.AddCustomRectFontGlyph(font, glyph.code, glyph.width, glyph.height,
                                                         float(slot->advance.x) / 64.0f,
                                                         ImVec2(float(slot->bitmap_left), 0.0f));
            glyphs.push_back(std::move(glyph));
        }
        return font;
    };

    // The default font comes first: ImGui uses the atlas's first font for widgets.
    default_font_ = add_family_font(FontFamily::Proportional, kDefaultFontSize, false);
    if (!default_font_) return Error{"a user-interface font could not be read"};
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < kSizeStepCount; ++i) {
            if (!step_kept(f, i)) continue;
            ImFont* font = add_family_font(FontFamily(f), size_step(i), i >= kStartSizeSteps);
            if (!font) return Error{"a user-interface font could not be read"};
            fonts_[std::size_t(f)][std::size_t(i)] = font;
        }
    }
    if (!atlas.Build()) return Error{"the font atlas could not be built"};

    unsigned char* alpha = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    for (const Glyph& glyph : glyphs) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
        for (int y = 0; y < glyph.height; ++y) {
            std::copy_n(glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width, glyph.width,
                        alpha + std::ptrdiff_t(rect->Y + y) * width + rect->X);
        }
        // Sit the glyph on the text's baseline, which is known only now.
        if (auto* placed = const_cast<ImFontGlyph*>(glyph.font->FindGlyphNoFallback(glyph.code))) {
            placed->Y0 = std::round(glyph.font->Ascent) - float(glyph.top);
            placed->Y1 = placed->Y0 + float(glyph.height);
        }
    }
    unsigned char* rgba = nullptr;
    atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) {
        unsigned char* p = rgba + i * 4;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
    }
    return {};
}

Status UiFonts::build(ImFontAtlas& atlas) {
    for (;;) {
        if (Status built = build_once(atlas); !built) return built;
        // Larger than expected: give up the largest step baked on demand and build again.
        int largest_built = -1;
        for (int f = 0; f < 2; ++f) {
            for (int i = kStartSizeSteps; i < kSizeStepCount; ++i) {
                if (fonts_[std::size_t(f)][std::size_t(i)]) largest_built = std::max(largest_built, i);
            }
        }
        if (long(atlas.TexWidth) * long(atlas.TexHeight) <= kMaxAtlasTexels || largest_built < 0) break;
        largest_step_ = largest_built - 1;
    }
    ledger_.take_news();
    for (auto& family : wanted_) family.fill(false);
    last_build_frame_ = frame_;
    ++generation_;
    return {};
}

Result<bool> UiFonts::refresh(ImFontAtlas& atlas) {
    bool rebuilt = false;
    if (needs_rebuild()) {
        if (Status built = build(atlas); !built) return Error{built.error()};
        rebuilt = true;
    }
    ++frame_;
    return rebuilt;
}

Result<UiFonts> build_ui_fonts(ImFontAtlas& atlas) {
    UiFonts fonts;
    if (Status built = fonts.build(atlas); !built) return Error{built.error()};
    return fonts;
}

}  // namespace plume
