/*
 * Checks the scores that compare two signatures, and the library scan that finds images on other
 * boards resembling one image of the open board. The similarity tests build synthetic 8 by 8 grids
 * and palettes with known scores. The scan tests lay out board folders under a user root and in a
 * recent list, call find_similar_images, and compare the matched names, boards and scores. They
 * cover duplicates, differently spelled paths, names leaving the images folder and broken boards.
 */
#include "library/similar_images.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "board/board_folder.h"
#include "library/find_more.h"
#include "library/signature_cache.h"
#include "library/signature_json.h"
#include "library/similarity.h"
#include "library_fixture.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::solid_image;
using testing::make_image;
using testing::write_board;
using testing::write_image;
using testing::write_text;
using Px = std::array<std::uint8_t, 4>;

// Calls value with row i / 8 and column i % 8 for each cell, so cells run row by row. The default
// palette is one mid-grey entry covering everything.
Signature grid(std::function<std::uint8_t(std::size_t row, std::size_t col)> value,
               std::vector<PaletteEntry> palette = {{{128, 128, 128}, 1.0f}}) {
    Signature s;
    for (std::size_t i = 0; i < kSignatureCells; ++i) s.values.push_back(value(i / 8, i % 8));
    s.palette = std::move(palette);
    return s;
}

// ---- similarity ------------------------------------------------------------------

TEST(Similarity, ValueScores) {
    // Cell value r*10+c makes every cell in a row and every row distinct, so a mirror or a flip
    // changes which values meet.
    const Signature ramp = grid([](std::size_t r, std::size_t c) { return std::uint8_t(r * 10 + c); });
    struct Case {
        const char* name;
        Signature target;
        float expected;
    };
    // Uniform offsets fix the value score at 0.5 for a mean difference of 20 and at 0 from 40 on,
    // never below. A left-right mirror scores 1 like the original.
    const Case cases[] = {
        {"identical", ramp, 1.0f},
        {"left-right mirror", grid([](std::size_t r, std::size_t c) { return std::uint8_t(r * 10 + 7 - c); }), 1.0f},
        {"20 lighter everywhere", grid([](std::size_t r, std::size_t c) { return std::uint8_t(r * 10 + c + 20); }), 0.5f},
        {"40 lighter everywhere", grid([](std::size_t r, std::size_t c) { return std::uint8_t(r * 10 + c + 40); }), 0.0f},
        {"90 lighter everywhere", grid([](std::size_t r, std::size_t c) { return std::uint8_t(r * 10 + c + 90); }), 0.0f},
        // Only left and right are mirrored: upside down, the rows differ by 70, 50,
        // 30 and 10 (twice each), a mean of 40.
        {"upside down", grid([](std::size_t r, std::size_t c) { return std::uint8_t((7 - r) * 10 + c); }), 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(value_similarity(ramp, c.target), c.expected) << c.name;
    Signature wrong_size = ramp;
    wrong_size.values.pop_back();
    // A target with one value fewer scores 0.
    EXPECT_EQ(value_similarity(ramp, wrong_size), 0.0f);
}

TEST(Similarity, PaletteScores) {
    // Each signature here has the same all-zero grid, so only the palettes differ.
    const auto flat = [](std::vector<PaletteEntry> palette) { return grid([](auto, auto) { return 0; }, std::move(palette)); };
    const Signature red = flat({{{255, 0, 0}, 1.0f}});
    const Signature two = flat({{{255, 0, 0}, 0.5f}, {{0, 0, 255}, 0.5f}});
    const Signature none = flat({});
    EXPECT_EQ(palette_similarity(red, red), 1.0f);
    EXPECT_EQ(palette_similarity(two, two), 1.0f);
    // An empty palette on either side, even on both, scores 0 rather than 1.
    EXPECT_EQ(palette_similarity(none, red), 0.0f);
    EXPECT_EQ(palette_similarity(red, none), 0.0f);
    EXPECT_EQ(palette_similarity(none, none), 0.0f);
    // Black against white: 100 L* apart in both directions, beyond the 60 that scores 0.
    EXPECT_EQ(palette_similarity(flat({{{0, 0, 0}, 1.0f}}), flat({{{255, 255, 255}, 1.0f}})), 0.0f);
    // Red against red and blue: red finds itself (0); blue's half finds red at the
    // red-blue distance D, so the score is 1 - (0 + D/2)/2/60, symmetric.
    const float s = palette_similarity(red, two);
    EXPECT_EQ(s, palette_similarity(two, red));
    EXPECT_GT(s, 0.0f);
    EXPECT_LT(s, 1.0f);
}

// ---- board folders ---------------------------------------------------------------

TEST(BoardFolders, RecognisedByARegularBoardFile) {
    testing::TempFolder t;
    // file holds a regular board.json and link a symlink to a regular file, so both count. The
    // link target's content, x, is not JSON, so recognition does not depend on the file parsing. A
    // folder named board.json, a dangling link, an empty folder and a folder that does not exist
    // all fail.
    write_text(t / "file/board.json", "{}");
    fs::create_directories(t / "folder/board.json");
    fs::create_directories(t / "empty");
    write_text(t / "target.json", "x");
    fs::create_directories(t / "link");
    fs::create_symlink(t / "target.json", t / "link/board.json");
    fs::create_directories(t / "dangling");
    fs::create_symlink(t / "nowhere.json", t / "dangling/board.json");
    struct Case {
        const char* name;
        bool expected;
    };
    for (const Case& c : {Case{"file", true}, Case{"folder", false}, Case{"empty", false}, Case{"link", true},
                          Case{"dangling", false}, Case{"missing", false}}) {
        EXPECT_EQ(is_board_folder(t / c.name), c.expected) << c.name;
    }
}

// ---- the scan ----------------------------------------------------------------------

struct LibraryScanRun : ::testing::Test {
    // Gives each test a user root and a recent list; open is the folder of the board being viewed.
    testing::UserFolders user;
    fs::path open = user.root() / "open";

    // A board folder with the given images, each a flat colour.
    fs::path make_board(const fs::path& folder, const std::vector<std::pair<std::string, Px>>& images) {
        std::vector<std::string> names;
        for (const auto& [name, colour] : images) {
            // Each image is 24 by 24 of one colour, written where image_path puts the name; the
            // board then lists the names in the given order.
            write_image(image_path(folder, name).value(), solid_image(24, 24, colour));
            names.push_back(name);
        }
        write_board(folder, names);
        return folder;
    }

    static std::vector<std::string> names(const LibraryScan& scan) {
        std::vector<std::string> out;
        // Only file names are compared, sorted, so the order of matches does not matter.
        for (const SimilarMatch& m : scan.matches) out.push_back(m.image.filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static const SimilarMatch& match(const LibraryScan& scan, const std::string& name) {
        for (const SimilarMatch& m : scan.matches) {
            if (m.image.filename() == name) return m;
        }
        // A missing name records a failure and falls back to the first match so the caller can go
        // on.
        ADD_FAILURE() << "no match " << name;
        return scan.matches.front();
    }
};

TEST_F(LibraryScanRun, NoOtherBoardsGivesNoMatches) {
    make_board(open, {{"src.png", {1, 2, 3, 255}}});
    // With only the open board there is nothing to match, yet the source's signature is still
    // computed and returned.
    LibraryScanResult r = find_similar_images(open, "src.png");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->matches.empty());
    EXPECT_EQ(r->source.values.size(), 64u);
    EXPECT_TRUE(fs::exists(open / "signatures.json"));  // the open board's cache is brought up to date too
}

TEST_F(LibraryScanRun, EveryImageOfOtherBoardsOnceAndNothingTheOpenBoardHolds) {
    make_board(open, {{"src.png", {200, 30, 30, 255}}, {"shared.png", {9, 9, 9, 255}}});
    // The recent board lives outside the root, so it can be found only through the recent list.
    const fs::path recent = make_board(user.elsewhere("recent"), {{"dup.png", {0, 0, 255, 255}}, {"r.png", {5, 5, 5, 255}}});
    make_board(user.root() / "a", {{"dup.png", {0, 0, 255, 255}}, {"shared.png", {9, 9, 9, 255}}, {"a.png", {0, 255, 0, 255}}});
    make_board(user.root() / "b", {});
    // This folder has an images folder but no board.json, so it is not a board.
    fs::create_directories(user.root() / "not-a-board/images");
    user.write_recent({fs::canonical(recent)});

    LibraryScanResult r = find_similar_images(open, "src.png");
    ASSERT_TRUE(r.ok()) << r.error();
    // shared.png is left out because the open board holds that name, and src.png because it is the
    // source. dup.png, found on two boards, appears once.
    EXPECT_EQ(names(*r), (std::vector<std::string>{"a.png", "dup.png", "r.png"}));
    // The duplicate comes from the recent board, which is listed before the root's boards.
    EXPECT_EQ(match(*r, "dup.png").board_folder, fs::canonical(recent));
    EXPECT_EQ(match(*r, "dup.png").image, image_path(fs::canonical(recent), "dup.png").value());
    // a.png reports the root board it came from.
    EXPECT_EQ(match(*r, "a.png").board_folder, user.root() / "a");
}

TEST_F(LibraryScanRun, BoardsListedTwiceOrUnderAnotherSpellingAreScannedOnce) {
    make_board(open, {{"src.png", {200, 30, 30, 255}}});
    make_board(user.root() / "other", {{"o.png", {1, 1, 1, 255}}});
    // The open board appears in the recent list (canonical) and in the root; the
    // other board in the recent list under a roundabout spelling and in the root.
    user.write_recent({fs::canonical(open), user.root() / "open/../other", user.root() / "other"});
    // Each spelling of the open board must exclude that board from the scan and still list the
    // other board once.
    for (const fs::path& spelling : {open, user.root() / "./open", fs::path(user.root() / "other/../open")}) {
        LibraryScanResult r = find_similar_images(spelling, "src.png");
        ASSERT_TRUE(r.ok()) << spelling << ": " << r.error();
        EXPECT_EQ(names(*r), (std::vector<std::string>{"o.png"})) << spelling;
        // other_boards keeps the first spelling it meets, the roundabout one from the recent list.
        // It drops later spellings of the same folder and every spelling of the open board.
        EXPECT_EQ(other_boards(spelling), (std::vector<fs::path>{user.root() / "open/../other"})) << spelling;
    }
}

TEST_F(LibraryScanRun, MirroredCopyScoresOneAndTransparentSourceScoresNoColour) {
    // half gives a 32 by 32 image that is dark on one half and light on the other; half(false) is
    // the left-right mirror of half(true).
    const auto half = [](bool left_dark) {
        return make_image(32, 32, [=](std::uint32_t x, std::uint32_t) -> Px {
            return (x < 16) == left_dark ? Px{20, 20, 20, 255} : Px{230, 230, 230, 255};
        });
    };
    write_image(image_path(open, "src.png").value(), half(true));
    write_image(image_path(open, "clear.png").value(), solid_image(32, 32, {0, 0, 0, 0}));
    write_board(open, {"src.png", "clear.png"});
    const fs::path other = user.root() / "other";
    write_image(image_path(other, "mirror.png").value(), half(false));
    write_board(other, {"mirror.png"});

    LibraryScanResult r = find_similar_images(open, "src.png");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->matches.size(), 1u);
    // The mirror scores 1 on values, and its palette, the same two colours in equal shares, also
    // scores 1.
    EXPECT_EQ(r->matches[0].value_similarity, 1.0f);
    EXPECT_EQ(r->matches[0].palette_similarity, 1.0f);

    // A transparent source has an empty palette, so its match scores 0 on colour but is still
    // returned.
    LibraryScanResult clear = find_similar_images(open, "clear.png");
    ASSERT_TRUE(clear.ok());
    ASSERT_EQ(clear->matches.size(), 1u);
    EXPECT_TRUE(clear->source.palette.empty());
    EXPECT_EQ(clear->matches[0].palette_similarity, 0.0f);
}

TEST_F(LibraryScanRun, SourceNotYetSavedIsComputedAndAnUnreadableSourceFails) {
    make_board(open, {});
    // new.png sits in the images folder but not on the saved board, so its signature must come
    // from the file itself.
    write_image(image_path(open, "new.png").value(), solid_image(8, 8, {3, 4, 5, 255}));
    write_text(image_path(open, "bad.png").value(), "garbage");
    make_board(user.root() / "other", {{"o.png", {1, 1, 1, 255}}, {"new.png", {3, 4, 5, 255}}});

    LibraryScanResult r = find_similar_images(open, "new.png");
    ASSERT_TRUE(r.ok()) << r.error();
    // Not on the saved open board yet, but it is the source: its copy on the other
    // board is not offered back.
    EXPECT_EQ(names(*r), (std::vector<std::string>{"o.png"}));
    EXPECT_EQ(r->source.palette, (std::vector<PaletteEntry>{{{3, 4, 5}, 1.0f}}));

    // A source that does not decode and one with no file both fail with a message.
    for (const char* source : {"bad.png", "missing.png"}) {
        LibraryScanResult failed = find_similar_images(open, source);
        ASSERT_FALSE(failed.ok()) << source;
        EXPECT_FALSE(failed.error().empty()) << source;
    }
}

TEST_F(LibraryScanRun, NamesLeadingOutOfTheImagesFolderAreNeitherScannedNorOffered) {
    make_board(open, {{"src.png", {200, 30, 30, 255}}});
    write_image(open / "beside.png", solid_image(8, 8, {1, 1, 1, 255}));
    const fs::path other = user.root() / "other";
    make_board(other, {{"o.png", {1, 1, 1, 255}}});
    write_image(other / "secret.png", solid_image(8, 8, {1, 1, 1, 255}));
    // Overwrites the other board's listing with two names that reach secret.png outside its images
    // folder, one by .. and one by an absolute path; neither is scanned.
    write_board(other, {"o.png", "../secret.png", (other / "secret.png").string()});

    LibraryScanResult r = find_similar_images(open, "src.png");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(names(*r), (std::vector<std::string>{"o.png"}));

    // A source name that leaves the images folder is refused with this exact message, even though
    // beside.png exists.
    LibraryScanResult refused = find_similar_images(open, "../beside.png");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "not an image file name: ../beside.png");
}

TEST_F(LibraryScanRun, BrokenBoardsAreSkipped) {
    make_board(open, {{"src.png", {1, 2, 3, 255}}});
    make_board(user.root() / "ok", {{"k.png", {9, 8, 7, 255}}});
    make_board(user.root() / "broken", {{"b.png", {9, 8, 7, 255}}});
    // The broken board's listing is cut off mid-JSON, and the recent list names a folder that does
    // not exist. The scan skips both and still succeeds.
    write_text(user.root() / "broken/board.json", "{\"items\":");
    user.write_recent({user.elsewhere("deleted-board")});
    LibraryScanResult r = find_similar_images(open, "src.png");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(*r), (std::vector<std::string>{"k.png"}));
}

TEST(FindMoreRecord, OpensScanningWithTheGreySuggestion) {
    // A default FindMore starts in the Scanning state, suggests gray and has no colour filter;
    // SearchWeb's underlying value is 2.
    const FindMore state;
    EXPECT_TRUE(std::holds_alternative<find_more_state::Scanning>(state.results));
    EXPECT_EQ(state.suggested_color, "gray");
    EXPECT_FALSE(state.color_filter.has_value());
    EXPECT_EQ(std::uint8_t(FindMoreMode::SearchWeb), 2);
}

}  // namespace
}  // namespace plume
