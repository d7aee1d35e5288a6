/*
 * Turns a board selection into a Find more request and its display. It picks the selected image
 * and derives a starting web subject from an enclosing frame, the image's tags or the open window.
 * It also names a colour from the image's palette. The subject and a colour filter then go through
 * build_search_url, which trims, percent-encodes and shapes the query for each engine. Separately,
 * similarity matches are ranked by the mode's score, capped, split into grid rows and captioned.
 * No function keeps state, so calls can come in any order.
 */
#include "app/organize/find_more_rules.h"

#include <algorithm>
#include <compare>
#include <cstdio>
#include <utility>
#include <variant>

#include "base/text.h"
#include "board/user_folders.h"
#include "filters/color.h"

namespace plume {
namespace {

// Inclusive on all four edges, so an item exactly the frame's size and position counts as
// contained; a frame that only partly overlaps the item does not.
bool frame_contains(const Item& frame, const Item& item) {
    return frame.pos.x <= item.pos.x && item.pos.x + item.size.x <= frame.pos.x + frame.size.x &&
           frame.pos.y <= item.pos.y && item.pos.y + item.size.y <= frame.pos.y + frame.size.y;
}

// The hue table of the colour suggestion; `lightness` is the colour's L*.
std::string_view hue_word(float hue, float value, float lightness) {
    // The tests run top to bottom, so each band is the range the tests above it leave over, and
    // red wraps around both ends of the hue circle. Example: hue 20 with value 0.5 fails the first
    // test and returns brown at the second, while value 0.8 gives orange.
    if (hue < 15.0f || hue >= 345.0f) return lightness > 70.0f ? "pink" : "red";
    if (hue < 40.0f) return value < 0.6f ? "brown" : "orange";
    if (hue < 70.0f) return "yellow";
    if (hue < 160.0f) return "green";
    if (hue < 195.0f) return "teal";
    if (hue < 255.0f) return "blue";
    if (hue < 290.0f) return "purple";
    return "pink";
}

// q, one space and `extra`, trimmed (so an empty extra adds nothing).
std::string with_extra(std::string_view q, std::string_view extra) {
    // Example: q "fox" with extra "" builds "fox ", which is trimmed back to "fox"; with extra
    // "gray" the result is "fox gray".
    std::string t(q);
    t += ' ';
    t += extra;
    return std::string(trim_white_space(t));
}

// The words an engine that takes no colour parameter appends to the query; Any contributes
// nothing, and with_extra then trims the trailing space away.
std::string_view filter_extra(const ColorFilter& filter) {
    switch (filter.kind) {
        case ColorFilter::Kind::Any: return "";
        case ColorFilter::Kind::BlackAndWhite: return "black and white";
        case ColorFilter::Kind::Named: return filter.word;
    }
    return "";
}

}  // namespace

// [SECTION] The source image and the web subject

const Item* find_more_source(const std::vector<Item>& items, const std::unordered_set<std::uint64_t>& selection) {
    if (items.empty() || selection.empty()) return nullptr;
    for (const Item& item : items) {
        // The first hit in list order wins, so with several selected images the source is the
        // earliest in items, not the one selected first.
        if (selection.contains(item.id) && std::holds_alternative<kind::Image>(item.kind)) return &item;
    }
    return nullptr;
}

std::string find_more_subject(const std::vector<Item>& items, const Item& source, const std::string* open_subject) {
    for (const Item& item : items) {
        const auto* frame = std::get_if<kind::Frame>(&item.kind);
        if (!frame || !frame_contains(item, source)) continue;
        // The title is compared exactly, so "untitled" or " Untitled" still becomes the subject.
        if (frame->title != "Untitled") return frame->title;
        // Stopping here even for an Untitled frame means a later frame that also contains the
        // image is never consulted; the tags are tried next.
        break;  // only the first containing frame counts
    }
    if (!source.tags.empty()) {
        std::string joined;
        // Example: tags {"fox", "snow"} give "fox snow"; tags are joined as stored, without
        // trimming or lower-casing.
        for (std::size_t i = 0; i < source.tags.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += source.tags[i];
        }
        return joined;
    }
    // Reached only when there is neither a titled containing frame nor a tag; the open subject is
    // returned by value.
    if (open_subject) return *open_subject;
    return {};
}

// [SECTION] Colour words

std::string dominant_color_name(std::span<const PaletteEntry> palette) {
    // A vector rather than a map keeps first-occurrence order, which the tie rule below relies on.
    std::vector<std::pair<std::string_view, float>> sums;  // in order of first occurrence
    for (const PaletteEntry& entry : palette) {
        const Hsv hsv = rgb_to_hsv(entry.color.r, entry.color.g, entry.color.b);
        // Dark or washed-out entries (value below 0.2 or saturation below 0.25) get no hue word;
        // the negated test also skips them when either is NaN.
        if (!(hsv.v >= 0.2f && hsv.s >= 0.25f)) continue;
        const float lightness = lightness_of_rgb(entry.color.r, entry.color.g, entry.color.b);
        const std::string_view word = hue_word(hsv.h, hsv.v, lightness);
        // Entries with the same word add their shares, so several small reds can outweigh one
        // larger blue.
        auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == word; });
        if (it == sums.end()) {
            sums.emplace_back(word, entry.share);
        } else {
            it->second += entry.share;
        }
    }
    const std::pair<std::string_view, float>* best = nullptr;
    for (const auto& s : sums) {
        // Ties go to the later word.
        if (!best || std::strong_order(s.second, best->second) >= 0) best = &s;
    }
    // A winner below 0.05, or no entry at all, falls through to the lightness rule. Example:
    // shares of red 0.03 and blue 0.02 leave red at 0.03, below the threshold, so the answer
    // depends only on the first entry's L*.
    if (best && std::strong_order(best->second, 0.05f) >= 0) return std::string(best->first);
    // Only palette[0] decides between white, black and gray, not the mix; an empty palette uses 50
    // and so yields gray.
    const float lightness =
        palette.empty() ? 50.0f : lightness_of_rgb(palette[0].color.r, palette[0].color.g, palette[0].color.b);
    if (lightness > 80.0f) return "white";
    if (lightness < 25.0f) return "black";
    return "gray";
}

ColorFilter effective_color_filter(const std::optional<ColorFilter>& chosen, std::string_view suggested) {
    // An explicit choice, Any included, overrides the suggestion.
    if (chosen) return *chosen;
    return ColorFilter{ColorFilter::Kind::Named, std::string(suggested)};
}

std::string color_filter_label(const ColorFilter& filter, std::string_view suggested) {
    switch (filter.kind) {
        case ColorFilter::Kind::Any: return "Any color";
        case ColorFilter::Kind::BlackAndWhite: return "Black & white";
        case ColorFilter::Kind::Named:
            // Exact byte comparison, so the suffix marks only the entry equal to the suggested
            // word.
            if (filter.word == suggested) return filter.word + " (from this image)";
            return filter.word;
    }
    return {};
}

std::vector<ColorFilter> web_search_color_options(std::string_view suggested) {
    std::vector<ColorFilter> options;
    // Room for the three leading entries plus the colour words less the skipped suggestion.
    options.reserve(kColorWords.size() + 2);
    options.push_back({ColorFilter::Kind::Named, std::string(suggested)});
    options.push_back({ColorFilter::Kind::BlackAndWhite, {}});
    options.push_back({ColorFilter::Kind::Any, {}});
    for (std::string_view word : kColorWords) {
        // Skipping the suggested word keeps it from appearing twice, since it is already first.
        if (word != suggested) options.push_back({ColorFilter::Kind::Named, std::string(word)});
    }
    return options;
}

// [SECTION] Web search addresses

std::string_view search_engine_label(SearchEngine engine) {
    switch (engine) {
        case SearchEngine::GoogleImages: return "Google Images";
        case SearchEngine::Unsplash: return "Unsplash";
        case SearchEngine::Pinterest: return "Pinterest";
        case SearchEngine::ArtStation: return "ArtStation";
    }
    return "";
}

std::string percent_encode_query(std::string_view text) {
    // Upper-case hex digits, indexed by each half of a byte.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Going through unsigned char keeps bytes of 0x80 and above positive, so both nibbles
        // index kHex within 0..15. Example: the UTF-8 bytes C3 A9 become "%C3%A9", and a space
        // becomes "%20".
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string dash_encoded_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // On percent_encode_query output a "%20" can only come from a space, because every literal
        // '%' is itself escaped as "%25". Example: "red%20fox" becomes "red-fox".
        if (text.substr(i, 3) == "%20") {
            out += '-';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string build_search_url(SearchEngine engine, std::string_view subject, const ColorFilter& filter) {
    // The subject is trimmed once here, so leading or trailing white space never turns into
    // encoded characters or dashes.
    const std::string_view q = trim_white_space(subject);
    switch (engine) {
        case SearchEngine::GoogleImages: {
            std::string url = "https://www.google.com/search?tbm=isch&q=" + percent_encode_query(q);
            if (filter.kind == ColorFilter::Kind::BlackAndWhite) url += "&tbs=ic:gray";
            // The colour word is appended as is, without percent-encoding.
            if (filter.kind == ColorFilter::Kind::Named) url += "&tbs=ic:specific,isc:" + filter.word;
            return url;
        }
        case SearchEngine::Unsplash: {
            // For pink, gray and brown the word goes into the path slug instead of a color
            // parameter; other named words use the parameter. Example: subject "red fox" with gray
            // gives "/s/photos/red-fox-gray", and with blue "/s/photos/red-fox?color=blue".
            const bool word_in_slug = filter.kind == ColorFilter::Kind::Named &&
                                      (filter.word == "pink" || filter.word == "gray" || filter.word == "brown");
            const std::string slug_text = word_in_slug ? with_extra(q, filter.word) : std::string(q);
            std::string url = "https://unsplash.com/s/photos/" + dash_encoded_spaces(percent_encode_query(slug_text));
            if (filter.kind == ColorFilter::Kind::BlackAndWhite) url += "?color=black_and_white";
            if (filter.kind == ColorFilter::Kind::Named && !word_in_slug) url += "?color=" + filter.word;
            return url;
        }
        case SearchEngine::Pinterest:
            // These two engines take the colour as extra query words. Example: "fox" with black
            // and white encodes to "fox%20black%20and%20white".
            return "https://www.pinterest.com/search/pins/?q=" + percent_encode_query(with_extra(q, filter_extra(filter)));
        case SearchEngine::ArtStation:
            return "https://www.artstation.com/search?query=" + percent_encode_query(with_extra(q, filter_extra(filter)));
    }
    return {};
}

// [SECTION] Ranking and the results grid

float match_similarity(const SimilarMatch& match, FindMoreMode mode) {
    // Any mode other than SimilarPalette uses the value score.
    return mode == FindMoreMode::SimilarPalette ? match.palette_similarity : match.value_similarity;
}

std::vector<const SimilarMatch*> rank_matches(const std::vector<SimilarMatch>& matches, FindMoreMode mode) {
    std::vector<const SimilarMatch*> ranked;
    ranked.reserve(matches.size());
    // The result points into matches, so it stays valid only while that vector is neither resized
    // nor destroyed.
    for (const SimilarMatch& match : matches) ranked.push_back(&match);
    std::stable_sort(ranked.begin(), ranked.end(), [mode](const SimilarMatch* a, const SimilarMatch* b) {
        // Greater-than under strong_order sorts highest first with a strict weak order even when
        // scores are NaN, and stable_sort keeps equal scores in their input order.
        return std::strong_order(match_similarity(*a, mode), match_similarity(*b, mode)) > 0;
    });
    return ranked;
}

std::vector<std::size_t> find_more_grid_rows(std::size_t matches) {
    std::vector<std::size_t> rows;
    // Example: 7 matches give rows {3, 3, 1}; 40 are capped at 30 and give ten rows of 3; zero
    // gives no rows.
    std::size_t left = std::min(matches, kGridCellLimit);
    while (left > 0) {
        const std::size_t row = std::min(left, kGridColumns);
        rows.push_back(row);
        left -= row;
    }
    return rows;
}

std::string find_more_cell_label(const SimilarMatch& match, FindMoreMode mode) {
    char percent[64];
    // Rounded to a whole percent. Example: a similarity of 0.876 prints as "88", giving "88% · "
    // followed by the folder name.
    std::snprintf(percent, sizeof percent, "%.0f", double(match_similarity(match, mode) * 100.0f));
    return std::string(percent) + "% \u00b7 " + folder_display_name(match.board_folder);
}

std::string find_more_cell_tooltip(const SimilarMatch& match) {
    return "From " + folder_display_name(match.board_folder) + "\nClick to copy onto this board";
}

std::string find_more_failed_cell_tooltip(const SimilarMatch& match) {
    // Only the file name part of the image path is shown, without its directories.
    return match.image.filename().string() + "\nFrom " + folder_display_name(match.board_folder);
}

}  // namespace plume
