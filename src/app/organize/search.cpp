/*
 * Decides whether an item's tags or text hold every word of a search query, both for collecting
 * hits and for dimming. A query is split and lower-cased once into SearchWords. Each item's text
 * is then lowered lazily by LoweredText, which reads ASCII text in place and sends other text
 * either to a fresh copy or to a LowerCaseTexts store that remembers lowered forms by item id.
 * DimmingTest keeps both the last query's words and such a store across paint calls.
 */
#include "app/organize/search.h"

#include <algorithm>

#include "base/text.h"

namespace plume {
namespace {

// Images and palettes fall through to an empty view, so only their tags can match.
std::string_view text_of(const Item& item) {
    if (const auto* note = std::get_if<kind::Note>(&item.kind)) return note->text;
    if (const auto* frame = std::get_if<kind::Frame>(&item.kind)) return frame->title;
    return {};
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The item's text as the words are searched in: lower-cased on first use. An ASCII
// text needs no copy: its lower-case form is compared byte by byte as it is read.
class LoweredText {
public:
    LoweredText(const Item& item, LowerCaseTexts* texts) : item_(item), text_(text_of(item)), texts_(texts) {}

    // Work is deferred to the first call, so an item whose words all matched tags never has its
    // text examined or lowered.
    bool contains(std::string_view word) {
        if (!ready_) {
            ascii_ = is_ascii(text_);
            if (!ascii_) {
                if (texts_) {
                    // The view points into the store's entry, which stays put when other ids are
                    // inserted because unordered_map nodes do not move; only later lowered calls
                    // replace or clear it.
                    lowered_view_ = texts_->lowered(item_.id, text_);
                } else {
                    lowered_ = lower_case_text(text_);
                    lowered_view_ = lowered_;
                }
            }
            ready_ = true;
        }
        if (!ascii_) return lowered_view_.find(word) != std::string_view::npos;
        // The words are already lower-case, so folding only the text side is enough. Example: text
        // "A Fox" contains the word "fox".
        return std::search(text_.begin(), text_.end(), word.begin(), word.end(),
                           [](char t, char w) { return ascii_lower(t) == w; }) != text_.end();
    }

private:
    const Item& item_;
    std::string_view text_;
    LowerCaseTexts* texts_;
    std::string lowered_;
    std::string_view lowered_view_;
    bool ascii_ = true;
    bool ready_ = false;
};

// Beyond this many kept texts (items long deleted among them) the store starts afresh.
constexpr std::size_t kMaxKeptTexts = 100000;

}  // namespace

SearchWords search_words(std::string_view query) {
    SearchWords words;
    for (std::string_view word : split_words(query)) words.words.push_back(lower_case_text(word));
    return words;
}

std::string_view LowerCaseTexts::lowered(std::uint64_t id, std::string_view text) {
    auto found = entries_.find(id);
    // Reuse requires the same bytes as before; an edited text is lowered again and overwrites the
    // entry in place.
    if (found != entries_.end() && found->second.source == text) return found->second.lowered;
    // The store is emptied only when a new id would push it past the limit, never when an existing
    // id is refreshed.
    if (found == entries_.end() && entries_.size() >= kMaxKeptTexts) entries_.clear();
    Entry& entry = entries_[id];
    entry.source = std::string(text);
    entry.lowered = lower_case_text(text);
    return entry.lowered;
}

bool item_matches_words(const Item& item, const SearchWords& words, LowerCaseTexts* texts) {
    LoweredText text(item, texts);
    for (const std::string& word : words.words) {
        // A word may match the start of any tag or anywhere in the text. Example: query "Red fox"
        // matches an item tagged "redwood" whose note reads "A Fox".
        const bool tag_prefix = std::any_of(item.tags.begin(), item.tags.end(),
                                            [&](const std::string& tag) { return tag.starts_with(word); });
        if (!tag_prefix && !text.contains(word)) return false;
    }
    return true;
}

bool item_matches_query(const Item& item, std::string_view query) {
    return item_matches_words(item, search_words(query));
}

bool query_has_words(std::string_view query) { return !trim_white_space(query).empty(); }

std::vector<std::uint64_t> collect_search_hits(std::span<const Item> items, std::string_view query) {
    const SearchWords words = search_words(query);
    std::vector<std::uint64_t> hits;
    for (const Item& item : items) {
        if (item_matches_words(item, words)) hits.push_back(item.id);
    }
    return hits;
}

std::vector<std::uint64_t> collect_search_hits(std::span<const Item> items, std::string_view query,
                                               LowerCaseTexts& texts) {
    const SearchWords words = search_words(query);
    std::vector<std::uint64_t> hits;
    for (const Item& item : items) {
        if (item_matches_words(item, words, &texts)) hits.push_back(item.id);
    }
    return hits;
}

bool item_is_dimmed(const Item& item, const std::optional<std::string>& search_query) {
    if (!search_query || !query_has_words(*search_query)) return false;
    return !item_matches_query(item, *search_query);
}

bool DimmingTest::dimmed(const Item& item, const std::optional<std::string>& search_query) {
    if (!search_query) return false;
    // The words are rebuilt only on the first call or when the query text differs; texts_ survives
    // query changes, since lowered item texts do not depend on the query.
    if (!ready_ || query_ != *search_query) {
        query_ = *search_query;
        words_ = search_words(query_);
        ready_ = true;
    }
    // A query that trims to nothing has no words, and only such a query has none.
    if (words_.words.empty()) return false;
    return !item_matches_words(item, words_, &texts_);
}

}  // namespace plume
