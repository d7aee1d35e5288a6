// The writer's layouts and value encodings: floats, strings, pretty and compact.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/json_writer.h"
#include "base/text.h"

namespace plume {
namespace {

// Starts from an empty string, so the result is exactly the text of one float.
std::string f32_text(float v) {
    std::string s;
    append_json_f32(s, v);
    return s;
}

TEST(JsonWriter, FloatForms) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1.0"},
        {0.6f, "0.6"},
        {47.4f, "47.4"},
        {12.5f, "12.5"},
        {-40.5f, "-40.5"},
        {1500.0f, "1500.0"},
        {0.001f, "0.001"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1.5e13f, "1.5e+13"},
        {1e-6f, "0.000001"},
        {1.25e-6f, "0.00000125"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::lowest(), "-3.4028235e+38"},
        // Non-finite values cannot be stored; they become the nearest finite value.
        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
        {kInf, "3.4028235e+38"},
        {-kInf, "-3.4028235e+38"},
    };
    // Whole numbers in plain form keep ".0", and so does -0.0. 1e12 prints all thirteen digits
    // while 1e13 switches to an exponent. Exponents carry an explicit sign with no padding, and a
    // whole mantissa drops ".0". The digits are the fewest that read back, as 123456.79 shows.
    for (const auto& c : cases) EXPECT_EQ(f32_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, DoubleFormsForDescriptions) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{5.0, "5.0"}, {3.25, "3.25"}, {1e20, "1e+20"}, {-0.0, "-0.0"},
                 {18446744073709551616.0, "1.8446744073709552e+19"}, {0.1, "0.1"}};
    for (const auto& c : cases) {
        std::string s;
        append_json_f64(s, c.value);
        // 2^64 prints with seventeen significant digits, the fewest that read back as the same
        // double, and 0.1 prints as 0.1 rather than its long binary expansion.
        EXPECT_EQ(s, c.text);
    }
}

// Every finite float is written in a form that reads back as exactly the same bits,
// with no exponent inside the plain range and digits that are the shortest.
TEST(JsonWriter, FloatTextReadsBackExactly) {
    // The fixed seed repeats the same patterns on every run; reading raw 32-bit words as floats
    // covers every exponent, denormals included, and non-finite patterns are skipped.
    std::mt19937 rng(1234);
    for (int i = 0; i < 200000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(v)) continue;
        const std::string s = f32_text(v);
        float back = 0;
        // from_chars must use up the whole text and give identical bits, which also tells -0.0
        // apart from 0.0.
        const auto r = std::from_chars(s.data(), s.data() + s.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << s;
        ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << s;
        const bool exponent = s.find('e') != std::string::npos;
        const float a = std::fabs(v);
        if (a != 0.0f) {
            // Plain notation exactly for decimal exponents -6 to 12, that is from the
            // float nearest 10^-6 up to (not including) the float nearest 10^13.
            const bool plain_range = a >= 1e-6f && a < 1e13f;
            ASSERT_EQ(exponent, !plain_range) << s;
        }
        if (!exponent) {
            // Plain text always holds a '.', as 1.0 and 1500.0 already show.
            ASSERT_NE(s.find('.'), std::string::npos) << s;
        }
    }
}

TEST(JsonWriter, StringEscapes) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"line\nbreak\ttab \"quoted\" \x1b", R"("line\nbreak\ttab \"quoted\" \u001b")"},
        {"back\\slash / slash", R"("back\\slash / slash")"},
        {"\b\f\r", R"("\b\f\r")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        std::string s;
        append_json_string(s, c.text);
        EXPECT_EQ(s, c.json);
    }
}

// One document with every value kind, empty arrays and objects, and arrays nested in an array, so
// both layouts print the same structure.
void write_sample(JsonWriter& w) {
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.value_uint(1);
    w.value_f32(2.5f);
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("none");
    w.begin_object();
    w.end_object();
    w.key("b");
    w.begin_object();
    w.key("t");
    w.value_bool(true);
    w.key("n");
    w.value_null();
    w.key("s");
    w.value_string("x");
    w.end_object();
    w.key("nested");
    w.begin_array();
    w.begin_array();
    // The largest 64-bit unsigned value must print in full.
    w.value_uint(18446744073709551615ull);
    w.end_array();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.end_object();
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    std::string pretty;
    JsonWriter p(pretty, JsonLayout::Pretty);
    write_sample(p);
    p.flush();
    // Pretty layout indents two spaces a level and puts ": " after keys. Empty containers stay as
    // [] or {} on one line, and there is no trailing newline.
    EXPECT_EQ(pretty,
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    2.5\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"none\": {},\n"
              "  \"b\": {\n"
              "    \"t\": true,\n"
              "    \"n\": null,\n"
              "    \"s\": \"x\"\n"
              "  },\n"
              "  \"nested\": [\n"
              "    [\n"
              "      18446744073709551615\n"
              "    ],\n"
              "    []\n"
              "  ]\n"
              "}");

    std::string compact;
    JsonWriter c(compact, JsonLayout::Compact);
    write_sample(c);
    c.flush();
    EXPECT_EQ(compact,
              R"({"a":[1,2.5],"empty":[],"none":{},"b":{"t":true,"n":null,"s":"x"},)"
              R"("nested":[[18446744073709551615],[]]})");
}

TEST(JsonWriter, WritesAfterExistingTextAndFlushes) {
    std::string out = "prefix:";
    {
        JsonWriter w(out, JsonLayout::Compact);
        w.begin_array();
        w.value_uint(0);
        w.flush();
        // flush makes the text so far visible after the existing prefix; the writer appends and
        // never replaces.
        EXPECT_EQ(out, "prefix:[0");
        w.value_string("x");
        w.end_array();
    }
    // Leaving the scope completed the text without a second flush, so destruction writes out
    // whatever is left.
    EXPECT_EQ(out, "prefix:[0,\"x\"]");
}

// Long strings are escaped in pieces; deep nesting indents past any fixed buffer.
TEST(JsonWriter, LongStringsAndDeepNesting) {
    std::string text;
    // A newline every 97 characters gives 207 escapes spread through 20000 characters.
    for (int i = 0; i < 20000; ++i) text += (i % 97 == 0) ? '\n' : static_cast<char>('a' + i % 26);
    std::string expected;
    append_json_string(expected, text);
    std::string out;
    {
        JsonWriter w(out, JsonLayout::Compact);
        w.value_string(text);
    }
    // Writing through the writer must match a one-shot append_json_string byte for byte.
    EXPECT_EQ(out, expected);

    std::string deep;
    {
        JsonWriter w(deep, JsonLayout::Pretty);
        // Opening line k has 2k spaces, so the openings take 89700 spaces, 300 brackets and 300
        // newlines (90300 bytes). The closings take the same less the final newline (90299). With
        // the 602-byte value line that makes 181201.
        for (int i = 0; i < 300; ++i) w.begin_array();
        w.value_uint(1);
        for (int i = 0; i < 300; ++i) w.end_array();
    }
    EXPECT_EQ(deep.size(), 181201u);  // brackets, values and 2 spaces a level on every line
    // The innermost value sits at 600 spaces, and its closing bracket follows at 598.
    EXPECT_NE(deep.find("\n" + std::string(600, ' ') + "1\n" + std::string(598, ' ') + "]"), std::string::npos);
}

}  // namespace
}  // namespace plume
