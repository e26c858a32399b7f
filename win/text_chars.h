// The characters of a report's text as the desktop shows and prints them.
// A valid UTF-8 sequence is its character; any other byte is a character of
// its own, a raw byte, shown as the Latin-1 character with its number. So a
// UTF-8 path reads as written and no byte of any other text is lost.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TextChar {
    char32_t code;     // the character, or the raw byte's number
    std::size_t size;  // bytes it takes: 1 to 4
    bool raw;          // a byte that is no part of valid UTF-8
};

// The character that starts at s[at]; at must lie inside s.
inline TextChar text_char_at(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return at + i < s.size() ? uint8_t(s[at + i]) : uint8_t(0); };
    const uint8_t b = byte(0);
    if (b < 0x80) return {b, 1, false};
    // The lead byte gives the length; the range of the second byte rules out
    // overlong forms, surrogates and code points past U+10FFFF.
    std::size_t size = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        size = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        size = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        size = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    }
    if (size == 0 || at + size > s.size()) return {b, 1, true};
    char32_t code = b & (0x7F >> size);
    for (std::size_t i = 1; i < size; i++) {
        const uint8_t c = byte(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {b, 1, true};
        code = (code << 6) | (c & 0x3F);
    }
    return {code, size, false};
}

// How many characters s holds: the columns it takes in a fixed-pitch font.
inline std::size_t text_columns(std::string_view s) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < s.size(); at += text_char_at(s, at).size) columns++;
    return columns;
}

// The byte offset n characters on from the offset at (the end of s at most).
inline std::size_t text_advance(std::string_view s, std::size_t at, std::size_t n) {
    for (; n > 0 && at < s.size(); n--) at += text_char_at(s, at).size;
    return at;
}
