/*
 * Checks the text helpers. is_valid_utf8 refuses overlong forms, surrogates, values past the top
 * of the range, cut-off sequences and bad continuation bytes. Words are split and trimmed on
 * Unicode white space as well as ASCII. Decoding, lower-casing and lossy_utf8 put U+FFFD in place
 * of malformed bytes.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plume {
namespace {

TEST(Utf8, StrictValidation) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii \x7f", true},
        {"\xc3\xa9", true},                // é
        {"\xe2\x82\xac", true},            // €
        {"\xf0\x9f\x98\x80", true},        // U+1F600
        {"\xf4\x8f\xbf\xbf", true},        // U+10FFFF
        {"\xed\x9f\xbf", true},            // U+D7FF
        {"\xee\x80\x80", true},            // U+E000
        {"\xff\xfe", false},
        {"\x80", false},                   // stray continuation
        {"\xc0\xaf", false},               // overlong '/'
        {"\xc1\xbf", false},               // overlong
        {"\xe0\x9f\xbf", false},           // overlong three-byte
        {"\xf0\x8f\xbf\xbf", false},       // overlong four-byte
        {"\xed\xa0\x80", false},           // surrogate U+D800
        {"\xed\xbf\xbf", false},           // surrogate U+DFFF
        {"\xf4\x90\x80\x80", false},       // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xc3", false},                   // cut off
        {"\xe2\x82", false},
        {"\xe2\x28\xa1", false},           // bad continuation
    };
    // PrintToString shows the bytes escaped, so a failing case names its input even when that
    // input is not valid text.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}
TEST(Utf8, WordsTrimAndDecoding) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(split_words("  one \t two\r\n\n three  "), (Words{"one", "two", "three"}));
    // The literals are split because a hex escape goes on taking hex digits; without the split
    // "\xa0b" would be read as a single escape.
    EXPECT_EQ(split_words("a\xc2\xa0" "b\xe3\x80\x80" "c"), (Words{"a", "b", "c"}));  // NBSP, ideographic space
    EXPECT_TRUE(split_words(" \t ").empty());
    // The em space at the start counts as white space, not just the ASCII space and newline.
    EXPECT_EQ(trim_white_space("\xe2\x80\x83 mark \n"), "mark");  // em space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(decode_utf8("a\xc3\xa9\xf0\x9f\x93\x8c"), (std::u32string{U'a', U'\u00e9', U'\U0001F4CC'}));
    // Each bad byte gets a replacement of its own: the lone byte gives one and the overlong pair
    // gives two, so the a sits between one U+FFFD and two.
    EXPECT_EQ(decode_utf8("\xff" "a\xc0\xaf"), (std::u32string{0xFFFD, U'a', 0xFFFD, 0xFFFD}));
    // A sequence that ends early also yields one replacement per byte, not one for the whole
    // sequence.
    EXPECT_EQ(decode_utf8("\xe2\x82"), (std::u32string{0xFFFD, 0xFFFD}));  // cut short
}
TEST(LowerCase, FullUnicodeMappingWithoutLanguageRules) {
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        {"Tree BY the River", "tree by the river"},
        {"\xc3\x89TUDE", "\xc3\xa9tude"},                                          // ÉTUDE
        {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},                                   // İ lowers to two scalars
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ ends in final sigma
        {"\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90",
         "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},                      // МОСКВА
        {"\xe1\xba\x9e", "\xc3\x9f"},                                              // capital sharp s
        {"a\xff" "B", "a\xef\xbf\xbd" "b"},                                        // a malformed byte
    };
    // No language rule is applied, so the dotted capital gives the same two scalars in any locale
    // and the lower-cased text may be longer than the input.
    for (const auto& c : cases) EXPECT_EQ(lower_case_text(c.text), c.lower) << c.text;
}

TEST(LossyUtf8, KeepsValidTextAndReplacesMalformedBytes) {
    EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    // The malformed byte becomes the three-byte form of U+FFFD, the same replacement
    // lower_case_text writes.
    EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace plume
