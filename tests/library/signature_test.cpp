/*
 * Checks how image signatures are written to and read from signatures.json, how they are computed
 * from image files, and how a board's signature cache is brought up to date. The text tests fix
 * the exact compact layout and each shape the reader accepts or rejects. The computing tests trace
 * known images to known grid values and palettes. The updater tests build a board folder with
 * images and a stored file, call load_or_update_signatures, then check the returned cache and the
 * file's contents. They also check its modification time to tell a rewrite from none.
 */
#include "library/signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "board/board_folder.h"
#include "library/signature_cache.h"
#include "library/signature_json.h"
#include "library_fixture.h"

namespace plume {
namespace {

namespace fs = std::filesystem;
using testing::solid_image;
using testing::make_image;
using testing::read_text;
using testing::write_board;
using testing::write_image;
using testing::write_text;
using Px = std::array<std::uint8_t, 4>;

// Fills each cell with first_value plus its index, so sample_signature(0) holds 0 to 63 and
// sample_signature(100) holds 100 to 163, all inside a byte. The two palette shares are exact
// binary fractions, which lets the layout test expect 0.25 and 0.4375 verbatim.
Signature sample_signature(std::uint8_t first_value) {
    Signature s;
    for (std::size_t i = 0; i < kSignatureCells; ++i) s.values.push_back(std::uint8_t(first_value + i));
    s.palette = {{{212, 190, 160}, 0.25f}, {{40, 38, 44}, 0.4375f}};
    return s;
}

// Builds the text of a JSON array of count equal numbers, e.g. values_text(3) gives [7,7,7]; no
// comma is put before the first element.
std::string values_text(std::size_t count, int value = 7) {
    std::string t = "[";
    for (std::size_t i = 0; i < count; ++i) t += (i ? "," : "") + std::to_string(value);
    return t + "]";
}

// ---- signatures.json ----------------------------------------------------------

TEST(SignatureFile, CompactLayoutWithShortestShares) {
    // The expected text has no white space at all: the image name maps to an object whose values
    // list comes before a palette of [[r,g,b],share] pairs.
    SignatureCache cache{{"a.png", sample_signature(0)}};
    std::string expected = "{\"a.png\":{\"values\":[";
    for (int i = 0; i < 64; ++i) expected += (i ? "," : "") + std::to_string(i);
    expected += "],\"palette\":[[[212,190,160],0.25],[[40,38,44],0.4375]]}}";
    EXPECT_EQ(serialize_signatures(cache), expected);

    // A share of exactly one is written as 1.0 rather than 1, and an empty cache is the bare
    // object {}.
    cache["a.png"].palette = {{{1, 2, 3}, 1.0f}};
    EXPECT_NE(serialize_signatures(cache).find("\"palette\":[[[1,2,3],1.0]]}}"), std::string::npos);
    EXPECT_EQ(serialize_signatures({}), "{}");
}

TEST(SignatureFile, WrittenTextReadsBackEqual) {
    // c.gif holds a default signature with no values and no palette, so empty entries must survive
    // the round trip. The 1/3 share has no short exact decimal, so the written digits must read
    // back as the very same float for EXPECT_EQ to pass.
    SignatureCache cache{{"a.png", sample_signature(0)}, {"b.jpg", sample_signature(100)}, {"c.gif", {}}};
    cache["b.jpg"].palette = {{{0, 0, 0}, 0.1f}, {{255, 255, 255}, 1.0f / 3.0f}};
    Result<SignatureCache> back = deserialize_signatures(serialize_signatures(cache));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, cache);
}

TEST(SignatureFile, ReadingRules) {
    const std::string v64 = values_text(64);
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // Accepted cases show that a signature may be a two-element array of values and palette,
    // unknown members are skipped however deep, shares may be integers or exponents, and the
    // reader does not insist on 64 values. Values must be integer bytes, colours exactly three
    // numbers and palette entries exactly two; a member repeated inside one signature fails. A
    // byte order mark or text after the object fails the whole file.
    const Case cases[] = {
        {"empty object", "{}", true},
        {"white space and array form", " { \"a\" : [ " + v64 + " , [ ] ] }\n", true},
        {"unknown member skipped", "{\"a\":{\"x\":{\"deep\":[[[]]]},\"values\":" + v64 + ",\"palette\":[]}}", true},
        {"members in any order", "{\"a\":{\"palette\":[[[1,2,3],1]],\"values\":" + v64 + "}}", true},
        {"integer and exponent shares", "{\"a\":{\"values\":[],\"palette\":[[[1,2,3],1],[[4,5,6],2.5e-1]]}}", true},
        {"any count of values", "{\"a\":{\"values\":" + values_text(63) + ",\"palette\":[]}}", true},
        {"repeated member", "{\"a\":{\"values\":[],\"values\":[],\"palette\":[]}}", false},
        {"missing palette", "{\"a\":{\"values\":[]}}", false},
        {"missing values", "{\"a\":{\"palette\":[]}}", false},
        {"array form too short", "{\"a\":[[]]}", false},
        {"array form too long", "{\"a\":[[],[],[]]}", false},
        {"value above 255", "{\"a\":{\"values\":[256],\"palette\":[]}}", false},
        {"fractional value", "{\"a\":{\"values\":[3.0],\"palette\":[]}}", false},
        {"negative value", "{\"a\":{\"values\":[-1],\"palette\":[]}}", false},
        {"colour of two", "{\"a\":{\"values\":[],\"palette\":[[[1,2],0.5]]}}", false},
        {"colour of four", "{\"a\":{\"values\":[],\"palette\":[[[1,2,3,4],0.5]]}}", false},
        {"entry of three", "{\"a\":{\"values\":[],\"palette\":[[[1,2,3],0.5,1]]}}", false},
        {"entry without share", "{\"a\":{\"values\":[],\"palette\":[[[1,2,3]]]}}", false},
        {"entry as object", "{\"a\":{\"values\":[],\"palette\":[{\"c\":[1,2,3],\"s\":1}]}}", false},
        {"null share", "{\"a\":{\"values\":[],\"palette\":[[[1,2,3],null]]}}", false},
        {"signature is null", "{\"a\":null}", false},
        {"top level array", "[]", false},
        {"cut off", "{\"a\":{\"values\":[1,2,3", false},
        {"trailing text", "{} x", false},
        {"empty text", "", false},
        {"byte order mark", "\xEF\xBB\xBF{}", false},
    };
    // On a wrong outcome the message names the case and, for a rejection, adds the reader's error
    // text.
    for (const Case& c : cases) {
        Result<SignatureCache> r = deserialize_signatures(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error());
    }
}

TEST(SignatureFile, RepeatedImageNameKeepsItsLastValue) {
    // Unlike a member repeated inside one signature, an image name repeated at the top level is
    // accepted: the later "a" replaces the first. The array-form "b" between them still counts,
    // giving two entries.
    Result<SignatureCache> r = deserialize_signatures(
        "{\"a\":{\"values\":[1],\"palette\":[]},\"b\":[[],[]],\"a\":[[2,3],[[[4,5,6],0.5]]]}");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at("a"), (Signature{{2, 3}, {{{4, 5, 6}, 0.5f}}}));
}

// ---- computing ------------------------------------------------------------------

TEST(SignatureCompute, CellMeansRoundHalfAwayFromZero) {
    struct Case {
        float mean;
        std::uint8_t stored;
    };
    // signature_cell_value rounds half away from zero, so 40.5 becomes 41 while 40.49 stays 40.
    // Means below 0 clamp to 0, above 255 clamp to 255, and NaN is stored as 0.
    const Case cases[] = {{40.5f, 41}, {99.6f, 100}, {40.49f, 40}, {0.5f, 1}, {-3.0f, 0},
                          {300.0f, 255}, {std::nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(signature_cell_value(c.mean), c.stored) << c.mean;
}

TEST(SignatureCompute, GridIsRowByRowFromTheTop) {
    testing::TempFolder folder;
    // 32 x 32: the reduction keeps every pixel. Top half black, bottom half white;
    // one more image with its right half white.
    write_image(folder / "rows.png", make_image(32, 32, [](std::uint32_t, std::uint32_t y) -> Px {
        return y < 16 ? Px{0, 0, 0, 255} : Px{255, 255, 255, 255};
    }));
    write_image(folder / "cols.png", make_image(32, 32, [](std::uint32_t x, std::uint32_t) -> Px {
        return x < 16 ? Px{0, 0, 0, 255} : Px{255, 255, 255, 255};
    }));
    Result<Signature> rows = compute_signature(folder / "rows.png");
    Result<Signature> cols = compute_signature(folder / "cols.png");
    ASSERT_TRUE(rows.ok() && cols.ok());
    // Cells run row by row from the top: in rows.png the first 32 cells (rows 0 to 3) are black
    // and read 0, and white reads 100, the L* of white. In cols.png each row's first four cells
    // are black, so cell i is 0 exactly when i % 8 < 4.
    for (std::size_t i = 0; i < kSignatureCells; ++i) {
        EXPECT_EQ(rows->values[i], i < 32 ? 0 : 100) << i;
        EXPECT_EQ(cols->values[i], i % 8 < 4 ? 0 : 100) << i;
    }
    // Black and white each cover half the image, so the palette has two entries and the first has
    // share 0.5.
    ASSERT_EQ(rows->palette.size(), 2u);
    EXPECT_EQ(rows->palette[0].share, 0.5f);
}

TEST(SignatureCompute, AnyAspectGivesAnEightByEightGrid) {
    testing::TempFolder folder;
    write_image(folder / "pano.png", solid_image(900, 20, {128, 128, 128, 255}));
    write_image(folder / "tall.png", solid_image(3, 500, {128, 128, 128, 255}));
    // A 900 by 20 panorama and a 3 by 500 strip, narrower than eight columns, both still yield 64
    // cells. A single flat colour gives a one-entry palette with share 1.
    for (const char* name : {"pano.png", "tall.png"}) {
        Result<Signature> s = compute_signature(folder / name);
        ASSERT_TRUE(s.ok()) << name;
        // Grey 128 has L* 53.585.
        EXPECT_EQ(s->values, std::vector<std::uint8_t>(64, 54)) << name;
        EXPECT_EQ(s->palette, (std::vector<PaletteEntry>{{{128, 128, 128}, 1.0f}})) << name;
    }
}

TEST(SignatureCompute, LargeImagesGiveWhatOneThreadGives) {
    // Large enough for the two summaries to run side by side, each on threads.
    testing::TempFolder folder;
    // A fixed-seed linear congruential generator supplies the grain, so the image is the same on
    // every run. Because state is captured by reference, each pixel's grain depends on the order
    // in which make_image calls the lambda.
    std::uint32_t state = 12345;
    const RgbaImage image = make_image(3001, 1499, [&](std::uint32_t x, std::uint32_t y) -> Px {
        state = state * 1664525u + 1013904223u;
        // The top four bits of the 32-bit state give a grain from 0 to 15.
        const std::uint8_t grain = std::uint8_t(state >> 28);
        // Alpha drops to 100 on every seventh column of the rows below 1400, so the summaries also
        // meet partly transparent pixels.
        return Px{std::uint8_t(x * 255 / 3001 + grain / 2), std::uint8_t(y * 200 / 1499 + grain),
                  std::uint8_t((x / 300 + y / 250) % 4 * 60), std::uint8_t(y > 1400 && x % 7 == 0 ? 100 : 255)};
    });
    write_image(folder / "large.png", image);
    Result<Signature> s = compute_signature(folder / "large.png");
    ASSERT_TRUE(s.ok());
    // signature_values and extract_palette are called with a last argument of 1. compute_signature
    // must match that single-thread result exactly, value by value and entry by entry.
    EXPECT_EQ(s->values, signature_values(image, 1));
    EXPECT_EQ(s->palette, extract_palette(image, kSignaturePaletteSize, 1));
    // This varied image fills the palette to its full kSignaturePaletteSize length.
    EXPECT_EQ(s->palette.size(), kSignaturePaletteSize);
}

TEST(SignatureCompute, TransparentImageHasAGridButNoPalette) {
    testing::TempFolder folder;
    // A fully transparent image still gives a signature: its grid has 64 zero cells while its
    // palette stays empty.
    write_image(folder / "clear.png", solid_image(40, 40, {0, 0, 0, 0}));
    Result<Signature> s = compute_signature(folder / "clear.png");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->values, std::vector<std::uint8_t>(64, 0));
    EXPECT_TRUE(s->palette.empty());
}

TEST(SignatureCompute, UnreadableFileGivesTheErrorText) {
    testing::TempFolder folder;
    // The file starts with a PNG signature but stops soon after, so it exists but cannot be
    // decoded. Both it and the absent file must fail with a non-empty message.
    write_text(folder / "bad.png", "\x89PNG\r\n\x1a\n truncated");
    for (const char* name : {"missing.png", "bad.png"}) {
        Result<Signature> s = compute_signature(folder / name);
        ASSERT_FALSE(s.ok()) << name;
        EXPECT_FALSE(s.error().empty()) << name;
    }
}

// ---- the cache updater ---------------------------------------------------------

struct SignatureCacheUpdate : ::testing::Test {
    // Each test gets a fresh board folder; the helpers below read and write its signatures.json
    // and its images.
    testing::TempFolder board;

    fs::path file() const { return board / "signatures.json"; }
    // Writes a 16 by 16 image of one colour at the path image_path gives for the name; value()
    // unwraps that result.
    void add_image(const std::string& name, Px colour) { write_image(image_path(board.path(), name).value(), solid_image(16, 16, colour)); }
    SignatureCache stored() const {
        // A stored file that does not parse records a test failure and yields an empty cache, so
        // the calling comparison fails visibly instead of the test stopping here.
        Result<SignatureCache> r = deserialize_signatures(read_text(file()));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : SignatureCache{};
    }
    // Marks the file old, so a rewrite shows as a new modification time.
    fs::file_time_type age_file() const {
        // A day back makes any rewrite during the test show a later time.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(file(), old);
        // Returns the time read back from the file system rather than old, so later comparisons
        // use the value the file system actually stores.
        return fs::last_write_time(file());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Sorted so the listing compares equal whatever the directory order. It shows that no
        // temporary file is left beside signatures.json.
        for (const auto& e : fs::directory_iterator(board.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SignatureCacheUpdate, BoardWithoutImagesCreatesNoFile) {
    // The only item is a note whose file is empty, so the board lists no image. With nothing to
    // store, no signatures.json is created.
    write_board(board.path(), {"{\"id\":1,\"file\":\"\",\"pos\":[0,0],\"size\":[1,1],\"kind\":{\"type\":\"Note\",\"text\":\"hi\"}}"});
    EXPECT_TRUE(load_or_update_signatures(board.path()).empty());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SignatureCacheUpdate, EntriesOfImagesNoLongerOnTheBoardAreDropped) {
    write_board(board.path(), {});
    // With a file already present, an update that leaves no entries does rewrite it, to {}.
    write_text(file(), serialize_signatures({{"gone.png", sample_signature(0)}}));
    EXPECT_TRUE(load_or_update_signatures(board.path()).empty());
    EXPECT_EQ(read_text(file()), "{}");

    add_image("keep.png", {10, 20, 30, 255});
    write_board(board.path(), {"keep.png"});
    // keep.png's stored signature is sample_signature(1), not what its flat colour computes to, so
    // getting it back shows the stored entry was reused.
    write_text(file(), serialize_signatures({{"gone.png", sample_signature(0)}, {"keep.png", sample_signature(1)}}));
    const SignatureCache cache = load_or_update_signatures(board.path());
    EXPECT_EQ(cache, (SignatureCache{{"keep.png", sample_signature(1)}}));  // kept, not recomputed
    EXPECT_EQ(stored(), cache);
}

TEST_F(SignatureCacheUpdate, MissingEntriesAreComputedOnceForSharedFiles) {
    add_image("a.png", {200, 0, 0, 255});
    add_image("b.png", {0, 0, 200, 255});
    // a.png is listed twice but ends up as one entry. The flat 200,0,0 image gives a single
    // palette entry of that colour with share 1.
    write_board(board.path(), {"a.png", "b.png", "a.png"});
    const SignatureCache cache = load_or_update_signatures(board.path());
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.at("a.png").palette, (std::vector<PaletteEntry>{{{200, 0, 0}, 1.0f}}));
    EXPECT_EQ(cache.at("b.png").values.size(), 64u);
    EXPECT_EQ(stored(), cache);
}

TEST_F(SignatureCacheUpdate, UpToDateCacheIsNeitherRecomputedNorRewritten) {
    // The image file is gone, so only the stored entry can supply its signature.
    write_board(board.path(), {"a.png"});
    const SignatureCache cached{{"a.png", sample_signature(3)}};
    write_text(file(), serialize_signatures(cached));
    // Had the update rewritten the unchanged cache, the modification time would have moved past
    // this aged value.
    const auto before = age_file();
    EXPECT_EQ(load_or_update_signatures(board.path()), cached);
    EXPECT_EQ(fs::last_write_time(file()), before);
}

TEST_F(SignatureCacheUpdate, BrokenOrWrongSizedEntriesAreRecomputed) {
    add_image("a.png", {50, 60, 70, 255});
    add_image("b.png", {90, 90, 90, 255});
    write_board(board.path(), {"a.png", "b.png"});
    Signature short_one = sample_signature(0);
    // a.png's stored entry stays well-formed JSON but holds the wrong number of values.
    short_one.values.pop_back();  // 63 values
    const std::string whole = serialize_signatures({{"a.png", short_one}, {"b.png", sample_signature(0)}});
    struct Case {
        const char* name;
        std::string text;
        std::size_t recomputed;  // entries that must differ from sample_signature
    };
    // Each case counts how many of the two entries changed. The 63-value entry is recomputed
    // alone, while text that does not parse leaves both entries to be computed afresh.
    const Case cases[] = {
        {"63 values", whole, 1},
        {"cut off in the middle", whole.substr(0, whole.size() / 2), 2},
        {"not json", "garbage", 2},
    };
    for (const Case& c : cases) {
        // Each case writes its own text over the file left by the previous case before updating.
        write_text(file(), c.text);
        const SignatureCache cache = load_or_update_signatures(board.path());
        ASSERT_EQ(cache.size(), 2u) << c.name;
        std::size_t recomputed = 0;
        for (const auto& [name, s] : cache) {
            EXPECT_EQ(s.values.size(), 64u) << c.name;
            // A flat image's computed signature differs from sample_signature(0), whose values
            // climb from 0 to 63, so inequality marks a recomputed entry.
            recomputed += s != sample_signature(0);
        }
        EXPECT_EQ(recomputed, c.recomputed) << c.name;
        // The repaired cache is also exactly what the file holds afterwards.
        EXPECT_EQ(stored(), cache) << c.name;
    }
}

TEST_F(SignatureCacheUpdate, UndecodableImagesAreLeftOutSilently) {
    add_image("good.png", {1, 2, 3, 255});
    write_text(image_path(board.path(), "bad.png").value(), "not a png");
    // A file that is not an image and a name with no file are both dropped without failing the
    // update, and neither is written to the file.
    write_board(board.path(), {"bad.png", "missing.png", "good.png"});
    const SignatureCache cache = load_or_update_signatures(board.path());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("good.png"));
    EXPECT_EQ(stored(), cache);
}

TEST_F(SignatureCacheUpdate, NamesLeadingOutOfTheImagesFolderAreNeverOpened) {
    testing::TempFolder outside;
    write_image(board / "beside.png", solid_image(16, 16, {1, 2, 3, 255}));
    write_image(outside / "abs.png", solid_image(16, 16, {1, 2, 3, 255}));
    write_image(board / "images/sub/a.png", solid_image(16, 16, {1, 2, 3, 255}));
    add_image("good.png", {4, 5, 6, 255});
    // The refused names reach an image by leaving the images folder, by an absolute path and by a
    // subfolder. Real images sit at each target, so only the name rule keeps them out.
    const std::vector<std::string> refused = {"../beside.png", (outside / "abs.png").string(), "sub/a.png"};
    std::vector<std::string> listed = refused;
    listed.push_back("good.png");
    write_board(board.path(), listed);
    // Even a stored entry for such a name is dropped.
    write_text(file(), serialize_signatures({{"../beside.png", sample_signature(0)}}));
    const SignatureCache cache = load_or_update_signatures(board.path());
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains("good.png"));
    EXPECT_EQ(stored(), cache);
}

TEST_F(SignatureCacheUpdate, UnusableBoardFileGivesNothingAndWritesNothing) {
    add_image("a.png", {1, 2, 3, 255});
    const std::string old = serialize_signatures({{"other.png", sample_signature(0)}});
    struct Case {
        const char* name;
        std::optional<std::string> board_text;
    };
    // The stored file holds an entry for other.png, which a real update would drop, so finding the
    // file byte-identical with its time unchanged shows no update ran. A missing board.json, one
    // cut off mid-array and one lacking a view member all count as unusable.
    const Case cases[] = {
        {"missing board.json", std::nullopt},
        {"unparsable board.json", "{\"items\":[{\"file\":\"a.png\"}]"},
        {"board.json without view", "{\"items\":[],\"next_id\":0}"},
    };
    for (const Case& c : cases) {
        // The previous case's board.json is removed first, so the missing case really has none.
        fs::remove(board / "board.json");
        if (c.board_text) write_text(board / "board.json", *c.board_text);
        write_text(file(), old);
        const auto before = age_file();
        EXPECT_TRUE(load_or_update_signatures(board.path()).empty()) << c.name;
        EXPECT_EQ(read_text(file()), old) << c.name;
        EXPECT_EQ(fs::last_write_time(file()), before) << c.name;
    }
}

TEST_F(SignatureCacheUpdate, ConcurrentUpdatesEachReturnTheWholeCacheAndLeaveOneGoodFile) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("i" + std::to_string(i) + ".png");
        add_image(names.back(), {std::uint8_t(40 * i), 100, 7, 255});
    }
    write_board(board.path(), names);
    std::vector<SignatureCache> results(6);
    std::vector<std::thread> threads;
    // Six threads update the same board at once, and each lambda captures its own element r, so
    // the threads write to separate slots. Every result must hold all six signatures, and the file
    // left behind must parse to the same cache.
    for (auto& r : results) threads.emplace_back([&] { r = load_or_update_signatures(board.path()); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_EQ(results[0].size(), names.size());
    EXPECT_EQ(stored(), results[0]);
    EXPECT_EQ(entries(), (std::vector<std::string>{"board.json", "images", "signatures.json"}));  // no temporary left
}

TEST_F(SignatureCacheUpdate, FailedWriteIsIgnored) {
    add_image("a.png", {1, 2, 3, 255});
    write_board(board.path(), {"a.png"});
    fs::create_directory(file());  // a folder where the file should go: the rename fails
    // The update still returns the computed entry although storing it fails. The folder stays in
    // place, and no temporary file is left behind.
    EXPECT_EQ(load_or_update_signatures(board.path()).size(), 1u);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(entries(), (std::vector<std::string>{"board.json", "images", "signatures.json"}));
}

}  // namespace
}  // namespace plume
