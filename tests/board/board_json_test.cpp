// board.json: the example file byte for byte, the record and value rules with their
// error texts, both forms of records and kinds, and round trips of generated boards.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_json.h"
#include "json_test_util.h"

namespace plume {
namespace {

using json_test::expected_error;
using json_test::Mark;

// Reads a fixture from the data directory relative to the working directory, in binary mode so
// line endings reach the comparison unchanged; a file that fails to open yields an empty string,
// which is why the test that uses it asserts the text is non-empty first.
std::string read_fixture(const char* name) {
    std::ifstream in(std::string("data/") + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the board that the example fixture must match byte for byte; every field left unset keeps
// its default, so whatever serialize_board writes for those defaults must match the file too.
Board example_board() {
    Board b;
    Item frame;
    frame.id = 7;
    frame.pos = {120.0f, -40.5f};
    // 47.4f has no exact float value, so the fixture's text for it must read back to the same
    // float for the equality at the end of the test to hold.
    frame.size = {260.0f, 47.4f};
    frame.kind = kind::Frame{"Untitled"};
    b.items.push_back(frame);
    b.view.offset = {640.0f, 400.0f};
    b.view.zoom = 1.0f;
    b.next_id = 8;
    b.window.opacity = 0.9f;
    return b;
}

// Checks both directions against one file: writing the board gives exactly the fixture, and
// reading the fixture gives back an equal board.
TEST(BoardJson, ExampleFileByteForByte) {
    const std::string file = read_fixture("example_board.json");
    ASSERT_FALSE(file.empty());
    Result<std::string> text = serialize_board(example_board());
    ASSERT_TRUE(text.ok());
    // A byte-for-byte comparison, so indentation, key order, number spelling and line endings all
    // have to match the file.
    EXPECT_EQ(*text, file);
    Result<Board> back = deserialize_board(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, example_board());
}

TEST(BoardJson, EmptyBoardLayout) {
    Result<std::string> text = serialize_board(Board{});
    ASSERT_TRUE(text.ok());
    // The first 18 bytes are the opening brace and newline, the items line indented by two spaces
    // with an empty array written as [] and followed by a comma, and the single indent space that
    // starts the next member.
    EXPECT_EQ(text->substr(0, 18), "{\n  \"items\": [],\n ");
    // The text ends exactly at the closing brace, with no trailing newline.
    EXPECT_EQ(text->back(), '}');
    // Lines end in a bare newline on every platform; a carriage return anywhere fails the test.
    EXPECT_EQ(text->find('\r'), std::string::npos);
    // Absent optional values are written as null rather than left out, and watch is the board's
    // last member.
    EXPECT_NE(text->find("\n  \"export_dir\": null,\n  \"watch\": null\n}"), std::string::npos);
}

// Sets a non-default value in each optional field and each kind payload, checks how each is
// written, and then checks that the text reads back to an equal board.
TEST(BoardJson, WritesEveryKindAndOptionalValue) {
    Board b;
    Item palette;
    palette.id = 1;
    palette.kind = kind::Palette{{{1, 2, 3}}};
    palette.pinned = PinnedRect{1, 2, 3, 4};
    palette.tags = {"a\"b"};
    palette.analysis = Analysis::Values3;
    palette.guide = Guide::GoldenSpiral;
    Item note;
    note.kind = kind::Note{"line\nbreak\ttab \"q\" \x1b caf\xc3\xa9 /", 3};
    b.items = {palette, note};
    // Each backslash in a path is doubled in the output, so C:\exports becomes "C:\\exports" in
    // the JSON text.
    b.export_dir = std::filesystem::path("C:\\exports");
    WatchFolder watch;
    watch.path = "/in";
    watch.seen = {"x.png"};
    watch.frame = 9;
    watch.cursor = {1, 2, 3};
    b.watch = watch;
    b.watermark.position = WatermarkPosition::Tiled;
    Result<std::string> text = serialize_board(b);
    ASSERT_TRUE(text.ok());
    // Fragments, not the whole text, each carrying its own indentation: item fields sit at six
    // spaces and kind members at eight; arrays put one value per line; float fields such as pinned
    // are written as 1.0 while u8 colors stay 1; an empty skipped list is still written as [].
    const char* expected_parts[] = {
        "      \"analysis\": \"Values3\",\n      \"guide\": \"GoldenSpiral\",\n",
        "      \"kind\": {\n        \"type\": \"Palette\",\n        \"colors\": [\n          [\n"
        "            1,\n            2,\n            3\n          ]\n        ]\n      },\n",
        "      \"pinned\": [\n        1.0,\n        2.0,\n        3.0,\n        4.0\n      ],\n",
        "      \"tags\": [\n        \"a\\\"b\"\n      ]\n",
        "        \"type\": \"Note\",\n"
        "        \"text\": \"line\\nbreak\\ttab \\\"q\\\" \\u001b caf\xc3\xa9 /\",\n        \"color\": 3\n",
        "    \"position\": \"Tiled\",\n",
        "  \"export_dir\": \"C:\\\\exports\",\n",
        "  \"watch\": {\n    \"path\": \"/in\",\n    \"seen\": [\n      \"x.png\"\n    ],\n"
        "    \"skipped\": [],\n    \"frame\": 9,\n    \"cursor\": [\n      1.0,\n      2.0,\n      3.0\n    ]\n  }\n}",
    };
    // Each fragment only has to appear somewhere; on failure both the fragment and the full output
    // are printed.
    for (const char* part : expected_parts) EXPECT_NE(text->find(part), std::string::npos) << part << "\n" << *text;
    Result<Board> back = deserialize_board(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, b);
}

// Writing must fail, not produce text, when a folder path's bytes are not valid UTF-8.
TEST(BoardJson, RefusesFolderPathsThatAreNotUtf8) {
    const std::string bad = "/tmp/\xff\xfe";
    Board a;
    a.export_dir = std::filesystem::path(bad);
    Board w;
    w.watch = WatchFolder{};
    w.watch->path = std::filesystem::path("/x/\xed\xa0\x80");  // an encoded surrogate
    // Both boards fail with the same message, so export_dir and the watch folder path are held to
    // the same rule.
    for (const Board& b : {a, w}) {
        Result<std::string> text = serialize_board(b);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    }
}

// ---- reading rules --------------------------------------------------------------

const std::string kItemBase = R"("id":1,"file":"f","pos":[0,0],"size":[1,1])";

// Wraps item text in the smallest board that reads: the required view and next_id are always
// present, so only the items can cause an error.
std::string board_with_items(const std::string& items) {
    return R"({"items":[)" + items + R"(],"view":{"offset":[0,0],"zoom":1},"next_id":2})";
}
// The extra text is appended after kItemBase inside the same object, so it must start with a
// comma; re-adding a key that kItemBase already holds, such as id, makes a duplicate field.
std::string board_with_item(const std::string& extra) { return board_with_items("{" + kItemBase + extra + "}"); }
// Appends one board-level member after next_id; the comma is already in place, so the member is
// passed without one.
std::string board_with_member(const std::string& member) {
    return R"({"items":[],"view":{"offset":[0,0],"zoom":1},"next_id":0,)" + member + "}";
}

// One input that must fail, the exact message, and a Mark that expected_error combines with the
// text and message to build the full expected error string.
struct ErrorCase {
    std::string text;
    std::string message;
    Mark at;
};

// Messages are compared as whole strings, and an input that unexpectedly reads successfully stops
// the loop at the assertion, naming that input.
void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        Result<Board> b = deserialize_board(c.text);
        ASSERT_FALSE(b.ok()) << c.text;
        EXPECT_EQ(b.error(), expected_error(c.text, c.message, c.at)) << c.text;
    }
}

TEST(BoardJson, ValueErrors) {
    // Every unknown-variant message for analysis lists the names in this order.
    const std::string analysis_names =
        "expected one of `None`, `Values3`, `Values5`, `Saturation`, `Detail`, `Squint`";
    // Integers and floats are told apart by how they are written: 3.0, 1e2 and -0 count as floats
    // even though their values are whole, and integers past the u64 range, such as 2^64 =
    // 18446744073709551616, are reported as floats. Enum values take either the bare name or a
    // one-key map {"Name":null}; any other shape gives "expected value".
    expect_errors({
        {board_with_item(R"(,"rotation":256)"), "invalid value: integer `256`, expected u8", {"256"}},
        {board_with_item(R"(,"rotation":-1)"), "invalid value: integer `-1`, expected u8", {"-1"}},
        {board_with_item(R"(,"rotation":3.0)"), "invalid type: floating point `3.0`, expected u8", {"3.0"}},
        {board_with_item(R"(,"rotation":1e2)"), "invalid type: floating point `100.0`, expected u8", {"1e2"}},
        {board_with_item(R"(,"rotation":99999999999999999999)"),
         "invalid type: floating point `1e+20`, expected u8", {"999"}},
        {board_with_item(R"(,"rotation":"1")"), R"(invalid type: string "1", expected u8)", {"\"1\""}},
        {board_with_item(R"(,"guide_orientation":null)"), "invalid type: null, expected u8", {"null"}},
        {board_with_item(R"(,"flip_x":1)"), "invalid type: integer `1`, expected a boolean", {":1}", 1}},
        {board_with_item(R"(,"grayscale":"true")"), R"(invalid type: string "true", expected a boolean)", {"\"true"}},
        {board_with_item(R"(,"locked":[])"), "invalid type: sequence, expected a boolean", {"[]"}},
        {board_with_item(R"(,"tags":null)"), "invalid type: null, expected a sequence", {"null"}},
        {board_with_item(R"(,"tags":{})"), "invalid type: map, expected a sequence", {"{}"}},
        {board_with_item(R"(,"tags":["a",1])"), "invalid type: integer `1`, expected a string", {",1]", 1, true}},
        {board_with_item(R"(,"crop":[0,0,1])"), "invalid length 3, expected an array of length 4", {"1]}", 1}},
        {board_with_item(R"(,"crop":[0,0,1,1,7])"), "trailing characters", {"7"}},
        {board_with_item(R"(,"pinned":[1,2,3])"), "invalid length 3, expected an array of length 4", {"3]", 1}},
        {board_with_item(R"(,"pinned":5)"), "invalid type: integer `5`, expected an array of length 4", {"5"}},
        {board_with_item(R"(,"pinned":[1,2,3,"4"])"), R"(invalid type: string "4", expected f32)", {"\"4\""}},
        {board_with_item(R"(,"analysis":"values3")"), "unknown variant `values3`, " + analysis_names, {"\"values3"}},
        {board_with_item(R"(,"analysis":1)"), "expected value", {":1}", 1}},
        {board_with_item(R"(,"analysis":null)"), "expected value", {"null"}},
        {board_with_item(R"(,"analysis":["None"])"), "expected value", {"[\"None"}},
        {board_with_item(R"(,"analysis":{"Values3":1})"), "invalid type: integer `1`, expected unit", {":1}", 1}},
        {board_with_item(R"(,"analysis":{"Values3":null,"Detail":null})"), "expected value", {",\"Detail"}},
        {board_with_item(R"(,"analysis":{})"), "expected value", {"{}", 1}},
        {board_with_item(R"(,"analysis":{"Nope":null})"), "unknown variant `Nope`, " + analysis_names, {"\"Nope"}},
        {board_with_item(R"(,"analysis":"a\nb\u0001\"")"),
         R"(unknown variant `a\nb\u0001\"`, )" + analysis_names, {"\"a\\n"}},
        {board_with_item(R"(,"guide":"Spiral")"),
         "unknown variant `Spiral`, expected one of `None`, `Thirds`, `PhiGrid`, `GoldenSpiral`, "
         "`Diagonals`, `Center`",
         {"\"Spiral"}},
        {board_with_item(R"(,"id":2)"), "duplicate field `id`", {"\"id\"", 0, true}},
        {board_with_items(R"({"id":5.0,"file":"","pos":[0,0],"size":[1,1]})"),
         "invalid type: floating point `5.0`, expected u64", {"5.0"}},
        {board_with_items(R"({"id":-3,"file":"","pos":[0,0],"size":[1,1]})"),
         "invalid value: integer `-3`, expected u64", {"-3"}},
        {board_with_items(R"({"id":-0,"file":"","pos":[0,0],"size":[1,1]})"),
         "invalid type: floating point `-0.0`, expected u64", {"-0"}},
        {board_with_items(R"({"id":18446744073709551616,"file":"","pos":[0,0],"size":[1,1]})"),
         "invalid type: floating point `1.8446744073709552e+19`, expected u64", {"1844"}},
        {board_with_items(R"({"id":1,"file":null,"pos":[0,0],"size":[1,1]})"),
         "invalid type: null, expected a string", {"null"}},
        {board_with_items(R"({"id":1,"file":"","pos":[1,2,3],"size":[1,1]})"), "trailing characters", {"3"}},
        {board_with_items(R"({"id":1,"file":"","pos":[1],"size":[1,1]})"),
         "invalid length 1, expected an array of length 2", {"[1]", 2}},
        {board_with_items(R"({"id":1,"file":"","pos":{"x":1},"size":[1,1]})"),
         "invalid type: map, expected an array of length 2", {"{\"x"}},
        {board_with_items(R"({"id":1,"file":"","pos":[1,true],"size":[1,1]})"),
         "invalid type: boolean `true`, expected f32", {"true"}},
        {board_with_items(R"({"id":1,"file":"","pos":[1,null],"size":[1,1]})"),
         "invalid type: null, expected f32", {"null"}},
        {R"({"items":[],"view":{"offset":[0,0],"zoom":1e400},"next_id":0})", "number out of range", {"1e400"}},
        {R"({"items":[],"view":{"offset":[0,0],"zoom":1},"next_id":1.5})",
         "invalid type: floating point `1.5`, expected u64", {"1.5"}},
        {board_with_member(R"("export_dir":5)"), "invalid type: integer `5`, expected path string", {"5"}},
        {board_with_member(R"("watch":{"path":false})"), "invalid type: boolean `false`, expected path string",
         {"false"}},
        {board_with_member(R"("watch":{"frame":-1})"), "invalid value: integer `-1`, expected u64", {"-1"}},
        {board_with_member(R"("watch":{"cursor":[1,2]})"), "invalid length 2, expected an array of length 3",
         {"2]", 1}},
        {board_with_member(R"("watch":{"seen":["a",["b"]]})"), "invalid type: sequence, expected a string",
         {"[\"b"}},
        {board_with_member(R"("watermark":{"position":"bottomright"})"),
         "unknown variant `bottomright`, expected one of `TopLeft`, `TopRight`, `BottomLeft`, `BottomRight`, "
         "`Center`, `Tiled`",
         {"\"bottomright"}},
    });
}

TEST(BoardJson, RecordErrors) {
    // Records come as objects or arrays. When several fields are missing, pos is reported before
    // size. Arrays that are too short report how many elements were read against the record's size
    // (Item 15, View 2, Board 7), while extra elements give "trailing characters".
    expect_errors({
        {board_with_items(R"({"id":1,"file":"f","pos":[0,0]})"), "missing field `size`", {"]}]", 1}},
        {board_with_items(R"({"id":1,"file":"f"})"), "missing field `pos`", {"\"}]", 1}},
        {board_with_items(R"({"file":"f","pos":[0,0],"size":[1,1]})"), "missing field `id`", {"]}]", 1}},
        {board_with_items(R"([1,"f"])"), "invalid length 2, expected struct Item with 15 elements", {"\"f\"]", 3}},
        {board_with_items(R"([1,"f",[0,0],[1,1],0,false,false,"None","None",0,[0,0,1,1],["Image"],false,null,[],7])"),
         "trailing characters", {",7]", 1}},
        {board_with_items("5"), "invalid type: integer `5`, expected struct Item", {"5"}},
        {R"({"items":[],"view":{"offset":[0,0],"zoom":1,"zoom":2},"next_id":0})", "duplicate field `zoom`",
         {"\"zoom", 0, true}},
        {R"({"items":[],"view":null,"next_id":0})", "invalid type: null, expected struct View", {"null"}},
        {R"({"items":[],"view":[[0,0]],"next_id":0})", "invalid length 1, expected struct View with 2 elements",
         {"]]", 1}},
        {R"({"items":[],"view":{"offset":[0,0]},"next_id":0})", "missing field `zoom`", {"]}", 1}},
        {R"({"items":[],"view":{"offset":[0,0],"zoom":1}})", "missing field `next_id`", {"}}", 1}},
        {R"({"view":{"offset":[0,0],"zoom":1},"next_id":0})", "missing field `items`", {"0}", 1}},
        {R"({"items":null,"view":{"offset":[0,0],"zoom":1},"next_id":0})", "invalid type: null, expected a sequence",
         {"null"}},
        {board_with_member(R"("window":null)"), "invalid type: null, expected struct WindowSettings", {"null"}},
        {board_with_member(R"("watermark":5)"), "invalid type: integer `5`, expected struct Watermark", {"5"}},
        {board_with_member(R"("watch":"x")"), R"(invalid type: string "x", expected struct WatchFolder)", {"\"x"}},
        {board_with_member(R"("watch":["/w",[],[],null,[0,0,0],1])"), "trailing characters", {",1]", 1}},
        {R"([[],{"offset":[0,0],"zoom":1}])", "invalid length 2, expected struct Board with 7 elements", {"}]", 1}},
        {R"([[],{"offset":[0,0],"zoom":1},0,{},{},null,null,5])", "trailing characters", {"5"}},
        {R"([])", "invalid length 0, expected struct Board with 7 elements", {"]"}},
    });
}

// A kind is either a map tagged by "type" or an array whose first element names the variant; a
// bare string such as "Image" is rejected.
TEST(BoardJson, KindErrors) {
    // Every unknown-kind message lists the kinds in this order.
    const std::string kinds = "expected one of `Image`, `Palette`, `Note`, `Frame`";
    // Wraps a kind value as an item's kind member, after the required item fields.
    const auto k = [](const std::string& kind) { return board_with_item(",\"kind\":" + kind); };
    // In array form the length counts only the elements after the tag, compared with each
    // variant's size: ["Note","t",1,7,8] has 4 against Note's 2. A color triple with a fourth
    // value gives "expected 3 elements in sequence", not the array-of-length message.
    expect_errors({
        {k(R"("Image")"), R"(invalid type: string "Image", expected internally tagged enum Kind)", {"\"Image"}},
        {k("null"), "invalid type: null, expected internally tagged enum Kind", {"null"}},
        {k("5"), "invalid type: integer `5`, expected internally tagged enum Kind", {":5", 1}},
        {k(R"({"type":"Note"})"), "missing field `text`", {"\"Note\"}", 6}},
        {k("{}"), "missing field `type`", {"{}", 1}},
        {k(R"({"colors":[]})"), "missing field `type`", {"]}", 1}},
        {k(R"({"type":"Sticker"})"), "unknown variant `Sticker`, " + kinds, {"\"Sticker"}},
        {k(R"({"type":5})"), "invalid type: integer `5`, expected variant identifier", {":5", 1}},
        {k(R"({"type":{"Note":null}})"), "invalid type: map, expected variant identifier", {"{\"Note"}},
        {k(R"({"type":"Note","text":"a","type":"Note"})"), "duplicate field `type`", {"\"type", 0, true}},
        {k(R"({"type":"Note","text":"a","text":"b"})"), "duplicate field `text`", {"\"text", 0, true}},
        {k(R"({"type":"Note","text":5})"), "invalid type: integer `5`, expected a string", {":5", 1}},
        {k(R"({"type":"Note","text":"a","color":256})"), "invalid value: integer `256`, expected u8", {"256"}},
        {k(R"({"type":"Frame"})"), "missing field `title`", {"\"Frame\"}", 7}},
        {k(R"({"type":"Palette"})"), "missing field `colors`", {"\"Palette\"}", 9}},
        {k(R"({"type":"Palette","colors":[[1,2]]})"), "invalid length 2, expected an array of length 3", {"2]", 1}},
        {k(R"({"type":"Palette","colors":[[1,2,3,4]]})"), "invalid length 4, expected 3 elements in sequence",
         {"4"}},
        {k(R"({"type":"Palette","colors":[[1,2,300]]})"), "invalid value: integer `300`, expected u8", {"300"}},
        {k(R"({"type":"Palette","colors":[[1,2,3.5]]})"), "invalid type: floating point `3.5`, expected u8",
         {"3.5"}},
        {k(R"({"type":"Palette","colors":null})"), "invalid type: null, expected a sequence", {"null"}},
        {k(R"({"type":"Palette","colors":[5]})"), "invalid type: integer `5`, expected an array of length 3",
         {"[5", 1}},
        // Everything inside a kind is read in full, even what an image ignores.
        {k(R"({"type":"Image","x":1e400})"), "number out of range", {"1e400"}},
        {k(R"({"x":"\q","type":"Image"})"), "invalid escape", {"q"}},
        {k(R"({"type":"Image","x":[1 2]})"), "expected `,` or `]`", {"2]"}},
        {k("[]"), "missing field `type`", {"[]", 1}},
        {k("[5]"), "invalid type: integer `5`, expected variant identifier", {"[5", 1}},
        {k(R"(["Bogus"])"), "unknown variant `Bogus`, " + kinds, {"\"Bogus"}},
        {k(R"(["Note"])"), "invalid length 0, expected struct variant Kind::Note with 2 elements", {"\"Note\"]", 6}},
        {k(R"(["Palette"])"), "invalid length 0, expected struct variant Kind::Palette with 1 element",
         {"\"Palette\"]", 9}},
        {k(R"(["Frame"])"), "invalid length 0, expected struct variant Kind::Frame with 1 element",
         {"\"Frame\"]", 7}},
        {k(R"(["Image",5])"), "invalid length 1, expected 0 elements in sequence", {",5]", 1}},
        {k(R"(["Palette",[],7])"), "invalid length 2, expected 1 element in sequence", {"7"}},
        {k(R"(["Note","t",1,7,8])"), "invalid length 4, expected 2 elements in sequence", {"7"}},
        {k(R"(["Note",3])"), "invalid type: integer `3`, expected a string", {",3]", 1}},
        {k(R"(["Image",1e400])"), "number out of range", {"1e400"}},
    });
}

// One input that must read successfully, and a callback that checks the resulting board.
struct ReadCase {
    std::string text;
    std::function<void(const Board&)> check;
};

// Matches the item written by kItemBase; the cases compare against it, so Item's default pos must
// equal the [0,0] that kItemBase writes.
Item base_item() {
    Item i;
    i.id = 1;
    i.file = "f";
    i.size = {1, 1};
    return i;
}

// Takes the kind by value and moves it into the base item.
Item with_kind(Kind k) {
    Item i = base_item();
    i.kind = std::move(k);
    return i;
}

// The expected item is captured by value, so the callback stays valid after the argument is gone;
// ASSERT_EQ only leaves the lambda, which is why the size is checked before indexing.
std::function<void(const Board&)> one_item(Item expected) {
    return [expected](const Board& b) {
        ASSERT_EQ(b.items.size(), 1u);
        EXPECT_EQ(b.items[0], expected);
    };
}

// Numbers beyond the float range are read as this largest finite float, with sign kept, instead of
// infinity or an error.
constexpr float kMax = std::numeric_limits<float>::max();

TEST(BoardJson, AcceptedForms) {
    Item full = base_item();
    full.rotation = 5;
    full.flip_x = true;
    full.analysis = Analysis::Squint;
    full.guide = Guide::Center;
    // 255 is the largest u8.
    full.guide_orientation = 255;
    full.crop = {0.25f, 0, 1, 0.5f};
    full.kind = kind::Note{"n", 7};
    full.pinned = PinnedRect{1, 2, 3, 4};
    full.tags = {"a", "b"};
    Item analysed = base_item();
    analysed.analysis = Analysis::Values3;
    Item unicode = base_item();
    unicode.file = "\xc3\xa9\xf0\x9f\x98\x80\n/";
    Item max_id = base_item();
    // 2^64 - 1, the largest u64, reads back, while 2^64 fails in ValueErrors.
    max_id.id = 18446744073709551615ull;

    const std::vector<ReadCase> cases = {
        // Only the required fields: everything else at its default.
        {board_with_item(""), one_item(base_item())},
        {board_with_items(R"({"size":[1,1],"x":{"deep":[[{}]]},"pos":[0,0],"x":1e999,"file":"f","id":1})"),
         one_item(base_item())},
        {board_with_items(R"({"\u0069d":1,"fil\u0065":"f","pos":[0,0],"size":[1,1]})"), one_item(base_item())},
        {board_with_items(R"([1,"f",[0,0],[1,1]])"), one_item(base_item())},
        {board_with_items(R"([1,"f",[0,0],[1,1],5,true,false,"Squint","Center",255,[0.25,0,1,0.5],)"
                          R"(["Note","n",7],false,[1,2,3,4],["a","b"]])"),
         one_item(full)},
        {board_with_item(R"(,"rotation":5,"flip_x":true,"analysis":"Squint","guide":"Center",)"
                         R"("guide_orientation":255,"crop":[0.25,0,1,0.5],"kind":{"type":"Note","text":"n",)"
                         R"("color":7},"pinned":[1,2,3,4],"tags":["a","b"],"locked":false)"),
         one_item(full)},
        {board_with_items(R"({"id":18446744073709551615,"file":"f","pos":[0,0],"size":[1,1]})"), one_item(max_id)},
        {board_with_item(R"(,"pinned":null)"), one_item(base_item())},
        {board_with_item(R"(,"analysis":{"Values3":null})"), one_item(analysed)},
        {board_with_item(R"(,"analysis": { "Values3" : null } )"), one_item(analysed)},
        {board_with_items(R"({"id":1,"file":"\u00e9\ud83d\ude00\n\/","pos":[0,0],"size":[1,1]})"),
         one_item(unicode)},
        // Kinds.
        {board_with_item(R"(,"kind":{"type":"Image","colors":[[1,2,3]]})"), one_item(with_kind(kind::Image{}))},
        {board_with_item(R"(,"kind":{"title":"T","type":"Frame"})"), one_item(with_kind(kind::Frame{"T"}))},
        {board_with_item(R"(,"kind":{"text":"hi","x":{"a":[1]},"type":"Note"})"),
         one_item(with_kind(kind::Note{"hi", 0}))},
        {board_with_item(R"(,"kind":{"type":"Palette","colors":[]})"), one_item(with_kind(kind::Palette{}))},
        {board_with_item(R"(,"kind":["Image"])"), one_item(with_kind(kind::Image{}))},
        {board_with_item(R"(,"kind":["Palette",[[1,2,3],[4,5,6]]])"),
         one_item(with_kind(kind::Palette{{{1, 2, 3}, {4, 5, 6}}}))},
        {board_with_item(R"(,"kind":["Note","t"])"), one_item(with_kind(kind::Note{"t", 0}))},
        {board_with_item(R"(,"kind":["Note","t",4])"), one_item(with_kind(kind::Note{"t", 4}))},
        {board_with_item(R"(,"kind":["Frame","F"])"), one_item(with_kind(kind::Frame{"F"}))},
        // Numbers for floats.
        {R"({"items":[],"view":{"offset":[-1e39,1e39],"zoom":2},"next_id":0})",
         [](const Board& b) {
             EXPECT_EQ(b.view.zoom, 2.0f);
             // 1e39 is above the largest float (about 3.4e38), so the two offsets clamp to -kMax
             // and kMax.
             EXPECT_EQ(b.view.offset.x, -kMax);
             EXPECT_EQ(b.view.offset.y, kMax);
         }},
        {R"({"items":[],"view":{"offset":[1e-50,-1e-50],"zoom":16777217},"next_id":0})",
         [](const Board& b) {
             // 1e-50 underflows to zero with its sign kept: +0 for the first offset and -0 for the
             // second, which the signbit checks tell apart.
             EXPECT_EQ(b.view.offset.x, 0.0f);
             EXPECT_FALSE(std::signbit(b.view.offset.x));
             EXPECT_TRUE(std::signbit(b.view.offset.y));
             // 16777217 is 2^24 + 1, which a float cannot hold; it rounds down to 2^24 = 16777216.
             EXPECT_EQ(b.view.zoom, 16777216.0f);
         }},
        {R"({"items":[],"view":{"offset":[3.4028235677973366e38,0.1],"zoom":1e-40},"next_id":0})",
         [](const Board& b) {
             // A number slightly above the largest float still reads as kMax.
             EXPECT_EQ(b.view.offset.x, kMax);
             EXPECT_EQ(b.view.offset.y, 0.1f);
             // 1e-40 is below the smallest normal float and is kept as a subnormal, not flushed to
             // zero.
             EXPECT_EQ(b.view.zoom, 1e-40f);
         }},
        // Records in array form and the board-level optional values.
        {R"([[],{"offset":[0,0],"zoom":1},0])", [](const Board& b) { EXPECT_EQ(b, Board{}); }},
        {R"([[],[[3,4],2],5,[0.5],["w","Center"],"/e",{}])",
         [](const Board& b) {
             // In array form the board's elements run items, view, next_id, window, watermark,
             // export_dir, watch; view [[3,4],2] is offset then zoom.
             EXPECT_EQ(b.view, (View{{3, 4}, 2}));
             EXPECT_EQ(b.next_id, 5u);
             // The short window array sets opacity 0.5 and leaves the second field at false.
             EXPECT_EQ(b.window, (WindowSettings{0.5f, false}));
             // Watermark opacity is missing from the array, so it keeps its default of 0.6.
             EXPECT_EQ(b.watermark, (Watermark{"w", WatermarkPosition::Center, 0.6f}));
             EXPECT_EQ(b.export_dir, std::filesystem::path("/e"));
             // An empty watch object gives a present WatchFolder with default fields, not an
             // absent one.
             EXPECT_EQ(b.watch, WatchFolder{});
         }},
        {board_with_member(R"("window":[],"watermark":{},"export_dir":null,"watch":null)"),
         [](const Board& b) { EXPECT_EQ(b, Board{}); }},
        {board_with_member(R"("watch":{"frame":3,"skipped":["s"],"x":null})"),
         [](const Board& b) {
             // The unknown key x inside watch is ignored, while frame and skipped are read.
             ASSERT_TRUE(b.watch);
             EXPECT_EQ(b.watch->frame, 3u);
             EXPECT_EQ(b.watch->skipped, std::vector<std::string>{"s"});
         }},
        {board_with_member(R"("watch":{"frame":null})"),
         [](const Board& b) {
             ASSERT_TRUE(b.watch);
             // A null frame reads as an absent optional.
             EXPECT_FALSE(b.watch->frame);
         }},
    };
    for (const ReadCase& c : cases) {
        Result<Board> b = deserialize_board(c.text);
        // Reading stops at the first case that fails, printing the input and the error.
        ASSERT_TRUE(b.ok()) << c.text << ": " << b.error();
        c.check(*b);
    }
}

// ---- round trips ----------------------------------------------------------------

class BoardGenerator {
public:
    // The 64-bit Mersenne Twister is seeded once, so a given seed always yields the same sequence
    // of boards.
    explicit BoardGenerator(unsigned seed) : rng_(seed) {}

    // The non-finite flag is stored for f() to use while this board is drawn; the fixed order of
    // draws below decides every board for a seed.
    Board board(bool non_finite) {
        non_finite_ = non_finite;
        Board b;
        // Between 0 and 12 items, both ends inclusive.
        const int n = pick(0, 12);
        for (int i = 0; i < n; ++i) b.items.push_back(item());
        b.view = {vec2(), f()};
        // next_id and watch frame take the full 64-bit range of a raw draw.
        b.next_id = rng_();
        b.window = {f(), coin()};
        b.watermark = {text(), kAllWatermarkPositions[pick(0, 5)], f()};
        if (coin()) b.export_dir = std::filesystem::path(text());
        if (coin()) {
            WatchFolder w;
            w.path = text();
            // The loops count down, giving 0 to 3 entries each for seen and skipped.
            for (int i = pick(0, 3); i > 0; --i) w.seen.push_back(text());
            for (int i = pick(0, 3); i > 0; --i) w.skipped.push_back(text());
            if (coin()) w.frame = rng_();
            w.cursor = {f(), f(), f()};
            b.watch = w;
        }
        return b;
    }

private:
    // Both bounds are inclusive; pick(0, 5) returns one of six values.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // The lowest bit of a raw draw decides the coin.
    bool coin() { return rng_() & 1; }

    // Ten equally likely cases: positive zero, negative zero, an exact multiple of 1/8, a NaN or
    // infinity when non-finite values are allowed, and otherwise a finite float from random bits.
    float f() {
        switch (pick(0, 9)) {
            case 0: return 0.0f;
            case 1: return -0.0f;
            // Division by 8 is exact for these integers: 1000 gives 125.0 and -3 gives -0.375.
            case 2: return static_cast<float>(pick(-1000, 1000)) / 8.0f;
            case 3:
                if (non_finite_) {
                    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity()};
                    return specials[pick(0, 2)];
                }
                // With non-finite values off, case 3 falls through to random bits, so those boards
                // stay finite.
                [[fallthrough]];
            default: {
                float v;
                do {
                    // The low 32 bits of a draw become the float's bit pattern, reaching
                    // subnormals and extreme exponents; patterns whose exponent bits are all ones
                    // (NaN or infinity) are drawn again.
                    v = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
                } while (!std::isfinite(v));
                return v;
            }
        }
    }
    Vec2 vec2() { return {f(), f()}; }

    // Any valid UTF-8: control characters, quotes, backslashes, non-ASCII up to U+10FFFF.
    std::string text() {
        // Between 0 and 12 code points, drawn from five ranges.
        std::string s;
        for (int i = pick(0, 12); i > 0; --i) {
            std::uint32_t cp;
            switch (pick(0, 4)) {
                // Control characters 0x00 to 0x1f, which must be escaped when written.
                case 0: cp = static_cast<std::uint32_t>(pick(0, 0x1f)); break;
                // One of the six characters in the literal: quote, backslash, slash, space, a and
                // Z.
                case 1: cp = "\"\\/ aZ"[pick(0, 5)]; break;
                case 2: cp = static_cast<std::uint32_t>(pick(0x20, 0x7f)); break;
                // Code points from 0x80 to 0xffff take two or three bytes, and those from 0x10000
                // up take four.
                case 3: cp = static_cast<std::uint32_t>(pick(0x80, 0xffff)); break;
                default: cp = static_cast<std::uint32_t>(pick(0x10000, 0x10ffff)); break;
            }
            // Surrogate code points are not allowed in UTF-8, so any that are drawn become U+FFFD.
            if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
            append_utf8(s, cp);
        }
        return s;
    }

    // Encodes by range into one to four bytes. For U+00E9: 0xe9 >> 6 is 3, giving 0xc3, and 0xe9 &
    // 0x3f is 0x29, giving 0xa9, the same bytes as the café text in the write test.
    static void append_utf8(std::string& s, std::uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xc0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xe0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            s += static_cast<char>(0xf0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    // Every item field is drawn, always in the same order, so the output for a seed depends on
    // that order.
    Item item() {
        Item i;
        i.id = rng_();
        i.file = text();
        i.pos = vec2();
        i.size = vec2();
        // Casting keeps the low 8 bits, so rotation covers the whole u8 range.
        i.rotation = static_cast<std::uint8_t>(rng_());
        i.flip_x = coin();
        i.grayscale = coin();
        // Six analyses and six guides, the counts listed in the unknown-variant messages.
        i.analysis = kAllAnalyses[pick(0, 5)];
        i.guide = kAllGuides[pick(0, 5)];
        i.guide_orientation = static_cast<std::uint8_t>(rng_());
        i.crop = {f(), f(), f(), f()};
        // The four kinds are equally likely; palettes hold 0 to 6 colors.
        switch (pick(0, 3)) {
            case 0: i.kind = kind::Image{}; break;
            case 1: {
                kind::Palette p;
                for (int k = pick(0, 6); k > 0; --k) {
                    p.colors.push_back({static_cast<std::uint8_t>(rng_()), static_cast<std::uint8_t>(rng_()),
                                        static_cast<std::uint8_t>(rng_())});
                }
                i.kind = p;
                break;
            }
            case 2: i.kind = kind::Note{text(), static_cast<std::uint8_t>(rng_())}; break;
            default: i.kind = kind::Frame{text()}; break;
        }
        i.locked = coin();
        // pinned is present on about half of the items.
        if (coin()) i.pinned = PinnedRect{f(), f(), f(), f()};
        for (int k = pick(0, 4); k > 0; --k) i.tags.push_back(text());
        return i;
    }

    // The single source behind every draw, including those made through pick and coin.
    std::mt19937_64 rng_;
    // Set by board() on each call and read by f().
    bool non_finite_ = false;
};

// Checks every float field the generator fills, including pinned and watch only when they are
// present.
bool all_finite(const Board& b) {
    const auto fin = [](float v) { return std::isfinite(v); };
    for (const Item& i : b.items) {
        if (!fin(i.pos.x) || !fin(i.pos.y) || !fin(i.size.x) || !fin(i.size.y)) return false;
        if (!fin(i.crop.min_x) || !fin(i.crop.min_y) || !fin(i.crop.max_x) || !fin(i.crop.max_y)) return false;
        if (i.pinned && (!fin(i.pinned->x) || !fin(i.pinned->y) || !fin(i.pinned->width) ||
                         !fin(i.pinned->height)))
            return false;
    }
    if (!fin(b.view.offset.x) || !fin(b.view.offset.y) || !fin(b.view.zoom)) return false;
    if (!fin(b.window.opacity) || !fin(b.watermark.opacity)) return false;
    if (b.watch && (!fin(b.watch->cursor.x) || !fin(b.watch->cursor.y) || !fin(b.watch->cursor.row_height)))
        return false;
    return true;
}

// 400 boards from seed 42; every fourth board (n % 4 == 3, 100 in all) may contain NaN or
// infinities.
TEST(BoardJson, GeneratedBoardsRoundTrip) {
    BoardGenerator gen(42);
    for (int n = 0; n < 400; ++n) {
        const bool non_finite = n % 4 == 3;
        const Board b = gen.board(non_finite);
        Result<std::string> first = serialize_board(b);
        ASSERT_TRUE(first.ok());
        Result<Board> back = deserialize_board(*first);
        ASSERT_TRUE(back.ok()) << back.error() << "\n" << *first;
        // Only finite boards must match exactly: the check below requires every board read back to
        // be finite, so a board holding NaN or infinity cannot come back equal.
        if (!non_finite) {
            EXPECT_EQ(*back, b) << *first;
        }
        EXPECT_TRUE(all_finite(*back));
        // Writing again must give the same text as the first write, including for boards that
        // started with non-finite values.
        Result<std::string> second = serialize_board(*back);
        ASSERT_TRUE(second.ok());
        ASSERT_EQ(*second, *first);
    }
}

}  // namespace
}  // namespace plume
