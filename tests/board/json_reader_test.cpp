// The tokenizer: syntax errors with their positions, nesting limits and skipping,
// read through deserialize_board and directly through JsonReader.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/board_json.h"
#include "json/json_reader.h"
#include "json/json_record.h"
#include "json_test_util.h"

namespace plume {
namespace {

using json_test::expected_error;
using json_test::Mark;

const std::string kBoard = R"({"items":[],"view":{"offset":[0,0],"zoom":1},"next_id":0})";

// A valid board with one more member before its closing brace.
std::string board_with(const std::string& member) {
    return kBoard.substr(0, kBoard.size() - 1) + "," + member + "}";
}

struct SyntaxCase {
    std::string text;
    std::string message;
    Mark at;
};

TEST(JsonReader, SyntaxErrorsAndPositions) {
    const std::vector<SyntaxCase> cases = {
        {"", "EOF while parsing a value", {}},
        {"  \n ", "EOF while parsing a value", {}},
        {"\xEF\xBB\xBF" + kBoard, "expected value", {"\xEF"}},
        {"{", "EOF while parsing an object", {}},
        {R"({"x")", "EOF while parsing an object", {}},
        {R"({"x" 1})", "expected `:`", {"1"}},
        {R"({"x":)", "EOF while parsing a value", {}},
        {R"({"x":[)", "EOF while parsing a list", {}},
        {R"({"x":[1)", "EOF while parsing a list", {}},
        {R"({"x":[1,)", "EOF while parsing a value", {}},
        {R"({"x":1,)", "EOF while parsing a value", {}},
        {R"({"x":1)", "EOF while parsing an object", {}},
        {R"({"x":[1 2]})", "expected `,` or `]`", {"2"}},
        {R"({"x":[1}})", "expected `,` or `]`", {"}"}},
        {R"({"x":[1,]})", "trailing comma", {"]"}},
        {R"({"x":1,})", "trailing comma", {"}"}},
        {R"({"x":1 "y":2})", "expected `,` or `}`", {"\"y\""}},
        {R"({"x":{"a":1]})", "expected `,` or `}`", {"]"}},
        {R"({1:2})", "key must be a string", {"1"}},
        {R"({,})", "key must be a string", {","}},
        {R"({"x":{"a" 1}})", "expected `:`", {"1"}},
        {R"({"x":tru})", "expected ident", {"}"}},
        {R"({"x":tru)", "EOF while parsing a value", {}},
        {R"({"x":nulx})", "expected ident", {"x}"}},
        {R"({"x":fals})", "expected ident", {"}"}},
        {R"({"x":01})", "invalid number", {"1}"}},
        {R"({"x":-})", "invalid number", {"}"}},
        {R"({"x":-a})", "invalid number", {"a"}},
        {R"({"x":1.})", "invalid number", {"}"}},
        {R"({"x":1.e5})", "invalid number", {"e5"}},
        {R"({"x":1e})", "invalid number", {"}"}},
        {R"({"x":1e+})", "invalid number", {"}"}},
        {R"({"x":+1})", "expected value", {"+"}},
        {R"({"x":.5})", "expected value", {"."}},
        {R"({"x":})", "expected value", {"}"}},
        {R"({"x":[}})", "expected value", {"}"}},
        {R"({"x":"abc)", "EOF while parsing a string", {}},
        {R"({"x":"a\)", "EOF while parsing a string", {}},
        {R"({"x":"a\q"})", "invalid escape", {"q"}},
        {"{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string", {"\t"}},
        {"{\"x\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string", {"\n"}},
        {R"({"x":"\u12"})", "unexpected end of hex escape", {"\"}"}},
        {R"({"x":"\u00g0"})", "unexpected end of hex escape", {"g"}},
        {R"({"x":"\u12)", "EOF while parsing a string", {}},
        {R"({"x":"\ud800"})", "lone leading surrogate in hex escape", {"\"}"}},
        {R"({"x":"\ud800\u0041"})", "lone leading surrogate in hex escape", {"\\u0041"}},
        {R"({"x":"\ud800\n"})", "lone leading surrogate in hex escape", {"\\n"}},
        {R"({"x":"\udc00"})", "invalid unicode code point", {"\\udc00"}},
        {"{\"x\":\"ab\xff\"}", "invalid unicode code point", {"\xff"}},
        {"{\"x\":\"\xc0\xaf\"}", "invalid unicode code point", {"\xc0"}},
        {"{\"x\":\"\xed\xa0\x80\"}", "invalid unicode code point", {"\xed"}},
        {"{\"x\":\"\xf4\x90\x80\x80\"}", "invalid unicode code point", {"\xf4"}},
        {"{\"x\xff\":1}", "invalid unicode code point", {"\xff"}},
        {kBoard + " x", "trailing characters", {" x", 1}},
        {kBoard + "{}", "trailing characters", {"{}"}},
        {"[", "EOF while parsing a list", {}},
        {"5", "invalid type: integer `5`, expected struct Board", {"5"}},
        {"null", "invalid type: null, expected struct Board", {"null"}},
        {R"("a\"b")", R"(invalid type: string "a\"b", expected struct Board)", {"\""}},
        {R"({"items":[],"view":{"offset":[0,0],"zoom":1e400},"next_id":0})", "number out of range", {"1e400"}},
        {"{\n  \"x\": [1 2]\n}", "expected `,` or `]`", {"2"}},
        {"{\r\n\"x\":\r\n  nul}", "expected ident", {"}"}},
    };
    for (const SyntaxCase& c : cases) {
        Result<Board> b = deserialize_board(c.text);
        ASSERT_FALSE(b.ok()) << testing::PrintToString(c.text);
        EXPECT_EQ(b.error(), expected_error(c.text, c.message, c.at)) << testing::PrintToString(c.text);
    }
}

TEST(JsonReader, ExplicitPositions) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"{\n  \"x\": [1 2]\n}", "expected `,` or `]` at line 2 column 11"},
        {"{\n\n\"x\"", "EOF while parsing an object at line 3 column 4"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        Result<Board> b = deserialize_board(c.text);
        ASSERT_FALSE(b.ok());
        EXPECT_EQ(b.error(), c.error);
    }
}

TEST(JsonReader, AcceptsWhiteSpaceAndSkipsWellFormedUnknownValues) {
    const std::vector<std::string> accepted = {
        " \t\r\n" + kBoard + " \t\r\n",
        board_with(R"("x":1e400)"),  // skipped numbers are checked for their form only
        board_with(R"("x":{"a":[1,-2.5e-3,true,false,null,"s\n\u00e9\ud83d\ude00"],"b":{}},"x":[])"),
        board_with(R"("x":"\/\b\f\n\r\t\"\\")"),
        "{\"x\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"," + kBoard.substr(1),
    };
    for (const std::string& text : accepted) {
        Result<Board> b = deserialize_board(text);
        EXPECT_TRUE(b.ok()) << text << ": " << (b.ok() ? "" : b.error());
    }
}

std::string nested(std::size_t levels, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < levels; ++i) s += close;
    return s;
}

TEST(JsonReader, SkippedValuesHaveNoNestingLimit) {
    const std::size_t kDeep = 200000;
    EXPECT_TRUE(deserialize_board(board_with("\"x\":" + nested(kDeep, "[", "", "]"))).ok());
    EXPECT_TRUE(deserialize_board(board_with("\"x\":" + nested(kDeep, "{\"a\":", "1", "}"))).ok());
    // Inside an unknown member of an item, too.
    const std::string item = R"({"id":1,"file":"","pos":[0,0],"size":[1,1],"x":)" +
                             nested(kDeep, "[", "", "]") + "}";
    EXPECT_TRUE(deserialize_board(R"({"items":[)" + item + R"(],"view":[[0,0],1],"next_id":2})").ok());

    const std::string open = board_with("\"x\":" + nested(kDeep, "[", "", ""));
    Result<Board> b = deserialize_board(open.substr(0, open.size() - 1));
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().rfind("EOF while parsing a list", 0), 0u) << b.error();
}

// The board is level 1, "items" 2, the item 3 and its kind 4; a member of the kind
// with k nested arrays reaches level 4 + k.
std::string board_with_kind_member(std::size_t arrays, bool array_form) {
    const std::string kind = array_form ? R"(["Image",)" + nested(arrays, "[", "", "]") + "]"
                                        : R"({"type":"Image","x":)" + nested(arrays, "[", "", "]") + "}";
    return R"({"items":[{"id":1,"file":"","pos":[0,0],"size":[1,1],"kind":)" + kind +
           R"(}],"view":{"offset":[0,0],"zoom":1},"next_id":2})";
}

TEST(JsonReader, RecursionLimitCountsEverythingInsideAKind) {
    for (bool array_form : {false, true}) {
        const std::string deepest = board_with_kind_member(123, array_form);
        Result<Board> ok = deserialize_board(deepest);
        if (array_form) {
            // Level 127 is within the limit; the element is then refused as surplus.
            ASSERT_FALSE(ok.ok());
            EXPECT_EQ(ok.error().rfind("invalid length 1, expected 0 elements in sequence", 0), 0u) << ok.error();
        } else {
            EXPECT_TRUE(ok.ok()) << ok.error();
        }
        const std::string text = board_with_kind_member(124, array_form);
        Result<Board> b = deserialize_board(text);
        ASSERT_FALSE(b.ok());
        const std::size_t first = text.find("[[");
        EXPECT_EQ(b.error(), "recursion limit exceeded" + json_test::position_text(text, first + 123));
    }
}

TEST(JsonReader, RecordContainersCountTowardsTheLimit) {
    // A record nested into itself through an unknown-but-read path does not exist in
    // the board, so exercise the limit through the reader directly.
    const std::string text = nested(127, "[", "", "]");
    JsonReader ok(text);
    std::size_t depth = 0;
    while (ok.enter_array("a sequence")) {
        ++depth;
        if (ok.peek() == ']') break;
    }
    EXPECT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(depth, 127u);

    const std::string deeper = nested(128, "[", "", "]");
    JsonReader r(deeper);
    while (r.enter_array("a sequence")) {
    }
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
}

// The reader serves files with records of their own, such as a map from names to
// records with repeated keys keeping their last value.
struct Entry {
    std::vector<std::uint8_t> values;
    float share = 0;
    bool operator==(const Entry&) const = default;
};

constexpr JsonRecord<Entry, 2> kEntry{"struct Entry", "struct Entry with 2 elements", {{
    {"values", [](JsonReader& r, Entry& e) {
         return read_sequence(r, [&](JsonReader& rr) {
             e.values.emplace_back();
             return rr.read_u8(e.values.back());
         });
     }, true},
    {"share", [](JsonReader& r, Entry& e) { return r.read_f32(e.share); }, true},
}}};

Result<std::map<std::string, Entry>> read_entries(std::string_view text) {
    JsonReader r(text);
    std::map<std::string, Entry> out;
    if (!r.enter_object("a map")) return Error{r.error()};
    std::string_view key;
    while (r.next_member(key)) {
        Entry e;
        std::string name(key);
        if (!read_record(r, kEntry, e)) return Error{r.error()};
        out[name] = std::move(e);
    }
    if (!r.finish()) return Error{r.error()};
    return out;
}

TEST(JsonReader, ReusableForOtherRecords) {
    auto m = read_entries(R"({"a.png":{"values":[1,2],"share":0.5},"b\u002epng":[[3],1],"a.png":[[],0.25]})");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->size(), 2u);
    EXPECT_EQ(m->at("a.png"), (Entry{{}, 0.25f}));
    EXPECT_EQ(m->at("b.png"), (Entry{{3}, 1.0f}));

    auto missing = read_entries(R"({"a":{"values":[]}})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `share` at line 1 column 18");
    auto dup = read_entries(R"({"a":{"share":1,"values":[],"share":2}})");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "duplicate field `share` at line 1 column 29");
    auto short_array = read_entries(R"({"a":[[]]})");
    ASSERT_FALSE(short_array.ok());
    EXPECT_EQ(short_array.error(), "invalid length 1, expected struct Entry with 2 elements at line 1 column 9");
    auto not_map = read_entries("[]");
    ASSERT_FALSE(not_map.ok());
    EXPECT_EQ(not_map.error(), "invalid type: sequence, expected a map at line 1 column 1");
}

}  // namespace
}  // namespace plume
