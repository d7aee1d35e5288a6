#include "base/utf8_append.h"
#include "app/painter_query.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "export/unicode_text.h"

namespace plume {
namespace {

// The C library's UTF-8 locale carries the Unicode simple case mappings; it is made
// once and never freed (it is immutable and shared by every thread).
locale_t utf8_locale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return made ? made : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

std::string_view text_of(const Item& item) {
    if (const auto* note = std::get_if<kind::Note>(&item.kind)) return note->text;
    if (const auto* frame = std::get_if<kind::Frame>(&item.kind)) return frame->title;
    return {};
}

}  // namespace

std::string lower_case_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII needs no table; most texts are ASCII only.
    bool ascii = true;
    for (char c : text) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (ascii) {
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        return out;
    }
    const locale_t locale = utf8_locale();
    for (char32_t c : decode_utf8(text)) {
        if (c == 0x0130) {  // the one unconditional lower-case mapping to two scalars
            append_utf8(out, U'i');
            append_utf8(out, 0x0307);
            continue;
        }
        append_utf8(out, char32_t(towlower_l(wint_t(c), locale)));
    }
    return out;
}

bool item_matches_query(const Item& item, std::string_view query) {
    std::string text;  // lower-cased only when a word needs it
    bool text_ready = false;
    for (std::string_view word : split_words(query)) {
        const std::string lower = lower_case_text(word);
        bool found = false;
        for (const std::string& tag : item.tags) {
            if (std::string_view(tag).starts_with(lower)) {
                found = true;
                break;
            }
        }
        if (!found) {
            if (!text_ready) {
                text = lower_case_text(text_of(item));
                text_ready = true;
            }
            found = text.find(lower) != std::string::npos;
        }
        if (!found) return false;
    }
    return true;
}

bool item_is_dimmed(const Item& item, const std::optional<std::string>& search_query) {
    if (!search_query || trim_white_space(*search_query).empty()) return false;
    return !item_matches_query(item, *search_query);
}

}  // namespace plume
