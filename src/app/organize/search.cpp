#include "app/organize/search.h"

#include "base/text.h"

namespace plume {
namespace {

std::string_view text_of(const Item& item) {
    if (const auto* note = std::get_if<kind::Note>(&item.kind)) return note->text;
    if (const auto* frame = std::get_if<kind::Frame>(&item.kind)) return frame->title;
    return {};
}

}  // namespace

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
