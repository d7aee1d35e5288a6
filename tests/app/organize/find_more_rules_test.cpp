// The Find more window's window-free rules: the source and web subject, the colour
// suggestion, the search addresses, the ranking and the grid's layout.
#include "app/organize/find_more_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plume {
namespace {

// Builds an item with only id, position, size and tags set plus a fixed file name; the source and
// subject tests below treat the result as an image, so callers vary only geometry and tags.
Item image_at(std::uint64_t id, Vec2 pos, Vec2 size, std::vector<std::string> tags = {}) {
    Item item;
    item.id = id;
    item.file = "0123456789abcdef.png";
    item.pos = pos;
    item.size = size;
    item.tags = std::move(tags);
    return item;
}

// A frame whose title feeds the subject; its rectangle, from pos to pos plus size, is what the
// image must lie within.
Item frame_at(std::uint64_t id, std::string title, Vec2 pos, Vec2 size) {
    Item item;
    item.id = id;
    item.pos = pos;
    item.size = size;
    item.kind = kind::Frame{std::move(title)};
    return item;
}

// A note at the default position, standing for a selected item that is not an image and so never
// becomes the source.
Item note_at(std::uint64_t id) {
    Item item;
    item.id = id;
    item.size = {100, 40};
    item.kind = kind::Note{"note", 0};
    return item;
}

// ---- the source and the subject --------------------------------------------------------

TEST(FindMoreSource, FirstSelectedImageInListOrder) {
    // List order is note 1, image 2, image 3; the selection is an unordered set, so the expected
    // source follows the list, not the set.
    const std::vector<Item> items = {note_at(1), image_at(2, {0, 0}, {10, 10}), image_at(3, {0, 0}, {10, 10})};
    struct Case {
        const char* name;
        std::unordered_set<std::uint64_t> selection;
        std::optional<std::uint64_t> source;
    };
    const Case cases[] = {
        {"nothing selected", {}, std::nullopt},
        {"only a note", {1}, std::nullopt},
        {"an id no item has", {99}, std::nullopt},
        {"the later image", {3}, 3},
        {"two images: the first in the list, whatever the order", {3, 2, 1}, 2},
    };
    // find_more_source returns a pointer into the list or nullptr; mapping it to an optional id
    // lets both outcomes compare against one expected value.
    for (const Case& c : cases) {
        const Item* source = find_more_source(items, c.selection);
        EXPECT_EQ(source ? std::optional(source->id) : std::nullopt, c.source) << c.name;
    }
    // An empty list gives nullptr even when the selection names an id.
    EXPECT_EQ(find_more_source({}, {1}), nullptr);
}

TEST(FindMoreSubject, FrameTitleThenTagsThenTheOpenWindowsSubject) {
    // Both images sit at (100, 100) with size 50 x 40, so they span x 100 to 150 and y 100 to 140;
    // they differ only in their tags.
    const Item inside = image_at(9, {100, 100}, {50, 40}, {"oak", "dusk"});
    const Item untagged = image_at(9, {100, 100}, {50, 40});
    const std::string open = "left from before";
    struct Case {
        const char* name;
        std::vector<Item> frames;
        const Item* source;
        const std::string* open_subject;
        std::string subject;
    };
    // Containment keeps both edges: Exact, the same rectangle, contains; Beside starts at x 150
    // where the image ends and Below at y 140, so each only touches; Short ends at x 149, one unit
    // before the image's right edge. A containing frame titled Untitled gives way to the tags, and
    // a later containing frame is then not tried.
    const Case cases[] = {
        {"a frame titled Forest wins over the tags", {frame_at(1, "Forest", {0, 0}, {400, 400})}, &inside, nullptr,
         "Forest"},
        {"Untitled gives the tags, one space apart", {frame_at(1, "Untitled", {0, 0}, {400, 400})}, &inside, nullptr,
         "oak dusk"},
        {"an empty title is a title", {frame_at(1, "", {0, 0}, {400, 400})}, &inside, nullptr, ""},
        {"nested frames: the first in the list, not the innermost",
         {frame_at(1, "Outer", {0, 0}, {400, 400}), frame_at(2, "Inner", {90, 90}, {100, 100})}, &inside, nullptr,
         "Outer"},
        {"nested frames the other way round",
         {frame_at(2, "Inner", {90, 90}, {100, 100}), frame_at(1, "Outer", {0, 0}, {400, 400})}, &inside, nullptr,
         "Inner"},
        {"only the first containing frame is looked at",
         {frame_at(1, "Untitled", {0, 0}, {400, 400}), frame_at(2, "Later", {90, 90}, {100, 100})}, &inside, nullptr,
         "oak dusk"},
        {"edges that coincide contain", {frame_at(1, "Exact", {100, 100}, {50, 40})}, &inside, nullptr, "Exact"},
        {"touching from the right does not contain", {frame_at(1, "Beside", {150, 100}, {50, 40})}, &inside, nullptr,
         "oak dusk"},
        {"touching from below does not contain", {frame_at(1, "Below", {100, 140}, {50, 40})}, &inside, nullptr,
         "oak dusk"},
        {"one unit short does not contain", {frame_at(1, "Short", {100, 100}, {49, 40})}, &inside, nullptr,
         "oak dusk"},
        {"no frame, no tags: the open window's subject", {}, &untagged, &open, open},
        {"no frame, no tags, no window: empty", {}, &untagged, nullptr, ""},
        {"tags before the open window's subject", {}, &inside, &open, "oak dusk"},
    };
    // The frames come first and the source last, so list order decides between nested frames; the
    // source is also passed on its own.
    for (const Case& c : cases) {
        std::vector<Item> items = c.frames;
        items.push_back(*c.source);
        EXPECT_EQ(find_more_subject(items, *c.source, c.open_subject), c.subject) << c.name;
    }
}

// ---- colour words ------------------------------------------------------------------------

std::vector<PaletteEntry> palette(std::initializer_list<PaletteEntry> entries) { return entries; }

// Worked thresholds: (40, 0, 0) has v = 40/255, about 0.16, under 0.2, so it reads as black; (200,
// 170, 170) has s = 30/200 = 0.15, under 0.25, so gray. Shares of one word add, so blue's 0.3 +
// 0.3 beats red's 0.4; a best sum under 0.05 falls back to the grey word of the first entry, gray
// for 128.
TEST(DominantColorName, HueWordsGreysAndTies) {
    struct Case {
        const char* name;
        std::vector<PaletteEntry> entries;
        const char* word;
    };
    const Case cases[] = {
        {"empty palette", {}, "gray"},
        {"light grey by its L*", palette({{{230, 230, 230}, 1.0f}}), "white"},
        {"dark grey by its L*", palette({{{30, 30, 30}, 1.0f}}), "black"},
        {"middle grey", palette({{{128, 128, 128}, 1.0f}}), "gray"},
        {"the first colour's L* decides among greys", palette({{{20, 20, 20}, 0.2f}, {{240, 240, 240}, 0.8f}}),
         "black"},
        {"too dark to count (v below 0.2)", palette({{{40, 0, 0}, 1.0f}}), "black"},
        {"too grey to count (s below 0.25)", palette({{{200, 170, 170}, 1.0f}}), "gray"},
        {"red", palette({{{200, 20, 20}, 1.0f}}), "red"},
        {"light red is pink", palette({{{255, 170, 170}, 1.0f}}), "pink"},
        {"dark orange is brown", palette({{{130, 70, 20}, 1.0f}}), "brown"},
        {"orange", palette({{{240, 140, 20}, 1.0f}}), "orange"},
        {"yellow", palette({{{230, 220, 30}, 1.0f}}), "yellow"},
        {"green", palette({{{30, 180, 40}, 1.0f}}), "green"},
        {"teal", palette({{{20, 170, 160}, 1.0f}}), "teal"},
        {"blue", palette({{{30, 60, 200}, 1.0f}}), "blue"},
        {"purple", palette({{{130, 30, 200}, 1.0f}}), "purple"},
        {"magenta is pink", palette({{{220, 30, 180}, 1.0f}}), "pink"},
        {"shares of one word add up", palette({{{30, 60, 200}, 0.3f}, {{200, 20, 20}, 0.4f}, {{40, 80, 220}, 0.3f}}),
         "blue"},
        {"equal sums: the word that occurred later", palette({{{30, 60, 200}, 0.5f}, {{200, 20, 20}, 0.5f}}), "red"},
        {"equal sums the other way round", palette({{{200, 20, 20}, 0.5f}, {{30, 60, 200}, 0.5f}}), "blue"},
        {"a best sum below 0.05 falls back", palette({{{128, 128, 128}, 0.96f}, {{200, 20, 20}, 0.04f}}), "gray"},
        {"a sum of exactly 0.05 counts", palette({{{128, 128, 128}, 0.95f}, {{200, 20, 20}, 0.05f}}), "red"},
    };
    for (const Case& c : cases) EXPECT_EQ(dominant_color_name(c.entries), c.word) << c.name;
}

// The list is the suggested word as a Named filter, then black-and-white, then any, then eleven
// fixed words, 3 + 11 = 14; teal, not among the fixed words, still gets its own first entry, and
// only that entry's label carries the from-this-image suffix.
TEST(WebSearchColors, FourteenEntriesAndTheirLabels) {
    const std::vector<ColorFilter> options = web_search_color_options("teal");
    ASSERT_EQ(options.size(), 14u);
    EXPECT_EQ(options[0], (ColorFilter{ColorFilter::Kind::Named, "teal"}));
    EXPECT_EQ(options[1].kind, ColorFilter::Kind::BlackAndWhite);
    EXPECT_EQ(options[2].kind, ColorFilter::Kind::Any);
    std::vector<std::string> rest;
    for (std::size_t i = 3; i < options.size(); ++i) rest.push_back(options[i].word);
    EXPECT_EQ(rest, (std::vector<std::string>{"red", "orange", "yellow", "green", "blue", "purple", "pink", "brown",
                                              "black", "white", "gray"}));

    EXPECT_EQ(color_filter_label(options[0], "teal"), "teal (from this image)");
    EXPECT_EQ(color_filter_label(options[1], "teal"), "Black & white");
    EXPECT_EQ(color_filter_label(options[2], "teal"), "Any color");
    EXPECT_EQ(color_filter_label(options[3], "teal"), "red");

    // Unset follows the suggestion; a chosen filter stays.
    EXPECT_EQ(effective_color_filter(std::nullopt, "gray"), (ColorFilter{ColorFilter::Kind::Named, "gray"}));
    const ColorFilter bw{ColorFilter::Kind::BlackAndWhite, {}};
    EXPECT_EQ(effective_color_filter(bw, "gray"), bw);
}

// ---- web search addresses --------------------------------------------------------------

TEST(SearchUrl, EveryEngineAndFilter) {
    // One filter of each kind, plus teal, which the Unsplash cases put in a color parameter while
    // gray, pink and brown become an extra dash word in the path.
    const ColorFilter gray{ColorFilter::Kind::Named, "gray"};
    const ColorFilter bw{ColorFilter::Kind::BlackAndWhite, {}};
    const ColorFilter any{ColorFilter::Kind::Any, {}};
    const ColorFilter teal{ColorFilter::Kind::Named, "teal"};
    struct Case {
        SearchEngine engine;
        const char* subject;
        ColorFilter filter;
        const char* url;
    };
    // GoogleImages puts a named colour into tbs as ic:specific,isc:word and black-and-white as
    // ic:gray; Pinterest and ArtStation append the colour to the query, black-and-white spelled
    // out as three words; Unsplash turns encoded spaces into dashes. Any adds nothing, the subject
    // is trimmed before encoding, and & and / are percent-encoded even in a path.
    const Case cases[] = {
        {SearchEngine::GoogleImages, "oak tree", gray,
         "https://www.google.com/search?tbm=isch&q=oak%20tree&tbs=ic:specific,isc:gray"},
        {SearchEngine::Unsplash, "oak tree", gray, "https://unsplash.com/s/photos/oak-tree-gray"},
        {SearchEngine::Pinterest, "oak tree", gray, "https://www.pinterest.com/search/pins/?q=oak%20tree%20gray"},
        {SearchEngine::ArtStation, "oak tree", gray, "https://www.artstation.com/search?query=oak%20tree%20gray"},
        {SearchEngine::Pinterest, "oak tree", bw,
         "https://www.pinterest.com/search/pins/?q=oak%20tree%20black%20and%20white"},
        {SearchEngine::Unsplash, "oak tree", bw, "https://unsplash.com/s/photos/oak-tree?color=black_and_white"},
        {SearchEngine::GoogleImages, "oak tree", bw, "https://www.google.com/search?tbm=isch&q=oak%20tree&tbs=ic:gray"},
        {SearchEngine::ArtStation, "oak tree", bw,
         "https://www.artstation.com/search?query=oak%20tree%20black%20and%20white"},
        {SearchEngine::GoogleImages, "oak tree", any, "https://www.google.com/search?tbm=isch&q=oak%20tree"},
        {SearchEngine::Unsplash, "oak tree", any, "https://unsplash.com/s/photos/oak-tree"},
        {SearchEngine::Pinterest, "oak tree", any, "https://www.pinterest.com/search/pins/?q=oak%20tree"},
        {SearchEngine::ArtStation, "oak", any, "https://www.artstation.com/search?query=oak"},
        {SearchEngine::Unsplash, "oak tree", teal, "https://unsplash.com/s/photos/oak-tree?color=teal"},
        {SearchEngine::Unsplash, "rose", {ColorFilter::Kind::Named, "pink"}, "https://unsplash.com/s/photos/rose-pink"},
        {SearchEngine::Unsplash, "bark", {ColorFilter::Kind::Named, "brown"}, "https://unsplash.com/s/photos/bark-brown"},
        {SearchEngine::GoogleImages, "  caf\u00e9  ", any, "https://www.google.com/search?tbm=isch&q=caf%C3%A9"},
        {SearchEngine::Unsplash, "a&b/c", any, "https://unsplash.com/s/photos/a%26b%2Fc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_search_url(c.engine, c.subject, c.filter), c.url)
            << search_engine_label(c.engine) << " / " << c.subject;
    }
}

// Unreserved ASCII passes through; every other byte becomes %XX in upper-case hex, one byte at a
// time, so é gives %C3%A9. dash_encoded_spaces replaces only the exact text %20: in %2520 the
// first three characters are %25, an encoded percent, so it stays, as does a cut-off %2.
TEST(SearchUrl, Encoders) {
    EXPECT_EQ(percent_encode_query("Az09-._~"), "Az09-._~");
    EXPECT_EQ(percent_encode_query("a b+c%"), "a%20b%2Bc%25");
    EXPECT_EQ(percent_encode_query("\u00e9"), "%C3%A9");
    // The explicit length keeps the NUL byte, where a plain C string would end.
    EXPECT_EQ(percent_encode_query(std::string("\xe9\x00", 2)), "%E9%00");
    EXPECT_EQ(dash_encoded_spaces("oak%20tree%20%2520"), "oak-tree-%2520");
    EXPECT_EQ(dash_encoded_spaces("%20%20"), "--");
    EXPECT_EQ(dash_encoded_spaces("%2"), "%2");
}

// ---- ranking and the grid ----------------------------------------------------------------

SimilarMatch match(const char* board, float value, float palette) {
    // The board folder is /boards/<board> and the image path <board>/x.png; the first float is
    // what SimilarValues ranks by and the second what SimilarPalette ranks by, as the ranking test
    // shows.
    return SimilarMatch{std::filesystem::path("/boards") / board, std::filesystem::path(board) / "x.png", value, palette};
}

// Reduces a ranking to its board folders' last names so a whole order compares in one expectation.
std::vector<std::string> boards_of(const std::vector<const SimilarMatch*>& ranked) {
    std::vector<std::string> names;
    for (const SimilarMatch* m : ranked) names.push_back(m->board_folder.filename().string());
    return names;
}

// Scores sort from high to low: by values b 0.9, d 0.7, then a and c tied at 0.5; by palette a and
// c tied at 0.9, then d 0.2, b 0.1. Ties keep input order, a before c, and SearchWeb ranks as
// SimilarValues does.
TEST(FindMoreRanking, ByTheModesScoreEqualScoresKeepScanOrder) {
    const std::vector<SimilarMatch> matches = {match("a", 0.5f, 0.9f), match("b", 0.9f, 0.1f),
                                               match("c", 0.5f, 0.9f), match("d", 0.7f, 0.2f)};
    EXPECT_EQ(boards_of(rank_matches(matches, FindMoreMode::SimilarValues)),
              (std::vector<std::string>{"b", "d", "a", "c"}));
    EXPECT_EQ(boards_of(rank_matches(matches, FindMoreMode::SimilarPalette)),
              (std::vector<std::string>{"a", "c", "d", "b"}));
    EXPECT_EQ(boards_of(rank_matches(matches, FindMoreMode::SearchWeb)),
              (std::vector<std::string>{"b", "d", "a", "c"}));
    // A NaN score (a damaged signature) must not break the sort's order.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<SimilarMatch> odd = {match("x", 0.2f, 0), match("y", nan, 0), match("z", 1.0f, 0)};
    // Only the count is checked: no match may be lost or repeated, while where the NaN lands is
    // left open.
    EXPECT_EQ(rank_matches(odd, FindMoreMode::SimilarValues).size(), 3u);
}

// Three cells to a row and at most thirty cells, so ten rows at most; 4 matches give rows of 3 and
// 1, and 31 or 1000 still give ten rows of 3.
TEST(FindMoreGrid, ThirtyCellsThreeToARow) {
    struct Case {
        std::size_t matches;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {3, {3}},
        {4, {3, 1}},
        {30, std::vector<std::size_t>(10, 3)},
        {31, std::vector<std::size_t>(10, 3)},
        {1000, std::vector<std::size_t>(10, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(find_more_grid_rows(c.matches), c.rows) << c.matches;
}

TEST(FindMoreGrid, LabelByModeAndTooltip) {
    // 0.874 shows as 87% and 0.326 as 33%, so the percentage is rounded to the nearest whole
    // number; the mode picks the score, and the board folder's name follows a middle dot.
    const SimilarMatch m = match("Trees", 0.874f, 0.326f);
    EXPECT_EQ(find_more_cell_label(m, FindMoreMode::SimilarValues), "87% \u00b7 Trees");
    EXPECT_EQ(find_more_cell_label(m, FindMoreMode::SimilarPalette), "33% \u00b7 Trees");
    EXPECT_EQ(find_more_cell_label(match("Trees", 1.0f, 0.0f), FindMoreMode::SimilarValues), "100% \u00b7 Trees");
    EXPECT_EQ(find_more_cell_label(match("Trees", 0.0f, 0.0f), FindMoreMode::SimilarPalette), "0% \u00b7 Trees");
    EXPECT_EQ(find_more_cell_tooltip(m), "From Trees\nClick to copy onto this board");
}

}  // namespace
}  // namespace plume
