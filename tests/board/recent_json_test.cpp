// recent.json: its pretty layout, the required "boards" and path checks.

#include <gtest/gtest.h>

#include "board/recent_json.h"

namespace plume {
namespace {

// The round trip shows serialize_recent writing two-space indentation with one path per line,
// escaping quotes and backslashes but leaving UTF-8 bytes as they are, and deserialize_recent
// giving back an equal Recent.
TEST(RecentJson, PrettyLayoutAndRoundTrip) {
    Recent recent;
    // The third path is the text \\?\C:\b; in the expected JSON each of its backslashes is
    // doubled.
    recent.boards = {"/home/a/boards/one", "/home/a/caf\xc3\xa9 \"two\"", "\\\\?\\C:\\b"};
    Result<std::string> text = serialize_recent(recent);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\n"
              "  \"boards\": [\n"
              "    \"/home/a/boards/one\",\n"
              "    \"/home/a/caf\xc3\xa9 \\\"two\\\"\",\n"
              "    \"\\\\\\\\?\\\\C:\\\\b\"\n"
              "  ]\n"
              "}");
    Result<Recent> back = deserialize_recent(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, recent);

    // An empty list still writes the "boards" key, with the brackets on the same line.
    Result<std::string> empty = serialize_recent(Recent{});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "{\n  \"boards\": []\n}");
}

// The accepted cases show unknown fields being skipped and the array form giving the fields by
// position. Columns count bytes from 1: in {"boards":["/a",5]} the 5 is byte 17, and in the
// trailing case the x is byte 19.
TEST(RecentJson, ReadingRules) {
    const struct {
        const char* text;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"boards":["/a"],"future":{"x":[1]}})", ""},
        {R"([["/a"]])", ""},
        {"{}", "missing field `boards` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct Recent with 1 element at line 1 column 2"},
        {R"({"boards":["/a",5]})", "invalid type: integer `5`, expected path string at line 1 column 17"},
        {R"({"boards":null})", "invalid type: null, expected a sequence at line 1 column 11"},
        {R"({"boards":[],"boards":[]})", "duplicate field `boards` at line 1 column 14"},
        {R"({"boards":["/a"]} x)", "trailing characters at line 1 column 19"},
        {"", "EOF while parsing a value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        Result<Recent> r = deserialize_recent(c.text);
        // Comparing the first character with NUL tests for the empty error text without building a
        // string.
        if (*c.error == '\0') {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            // Each accepted text must read back as exactly the one path "/a".
            EXPECT_EQ(r->boards, std::vector<std::filesystem::path>{"/a"});
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// A single path with bytes that are not valid UTF-8 fails the whole serialization, even though the
// first path is fine.
TEST(RecentJson, RefusesPathsThatAreNotUtf8) {
    Recent recent;
    recent.boards = {"/ok", "/bad/\xc0\xaf"};
    Result<std::string> text = serialize_recent(recent);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace plume
