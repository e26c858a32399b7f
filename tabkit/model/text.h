// Texts from a file as written: MIDI says nothing of their encoding, and
// files carry UTF-8 or, most of the older European ones, Windows-1252.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabkit {

// The length of the UTF-8 character at the start of s, 0 when there is none:
// no overlong forms, no surrogates, nothing past U+10FFFF. s is not empty.
// Inline: the batch checks file names with it, without the rest of tabkit.
inline std::size_t utf8_length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return n;
}

// bytes as UTF-8: unchanged when they are valid UTF-8, else each byte read
// as Windows-1252 (Latin-1 with its printable 0x80..0x9F; the five bytes
// it leaves undefined read as Latin-1's control characters).
std::string decode_text(std::string_view bytes);

// A decoded text as a track's name is kept: trailing blanks trimmed and
// control characters turned into spaces.
std::string tidy_text(std::string text);

}  // namespace tabkit
