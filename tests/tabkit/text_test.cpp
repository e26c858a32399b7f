/*
 * Feeds byte strings to decode_text and the results or plain text to tidy_text, comparing exact
 * UTF-8 bytes. Bytes that do not form valid UTF-8 are expected back as Windows-1252 characters.
 */
#include "tabkit/model/text.h"

#include <gtest/gtest.h>

namespace tabkit {
namespace {

TEST(DecodeText, KeepsUtf8AndReadsTheRestAsWindows1252) {
    const struct {
        std::string bytes;
        std::string want;
        const char* what;
    } cases[] = {
        {"Fur Elise", "Fur Elise", "ASCII"},
        {"F\xFCr Elise", "F\xC3\xBCr Elise", "Latin-1 u umlaut"},
        {"F\xC3\xBCr Elise", "F\xC3\xBCr Elise", "UTF-8 as it is"},
        {"Caf\xE9 \x80 \x96", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93",
         "Windows-1252's euro and dash"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", "three-byte UTF-8"},
        {"\xC3", "\xC3\x83", "a lead byte cut off"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF", "an overlong form is not UTF-8"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", "a surrogate is not UTF-8"},
        {"\x81", "\xC2\x81", "an undefined byte keeps its Latin-1 reading"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.want) << c.what;
}

TEST(TidyText, TrimsAndBlanksControls) {
    EXPECT_EQ(tidy_text("Lead \t\r\n"), "Lead");
    // The literal is split because a hex escape takes every hex digit after it, so "\x01c" would
    // be one character.
    EXPECT_EQ(tidy_text("a\tb\x01"
                        "c"),
              "a b c");
    // Byte 81 decodes to the pair C2 81, one control character, so it must become one blank.
    EXPECT_EQ(tidy_text(decode_text("x\x81y")), "x y");
    EXPECT_EQ(tidy_text("S\xC3\xA9rie"), "S\xC3\xA9rie");
}

}  // namespace
}  // namespace tabkit
