// Text decoding: a strict UTF-8 check (no overlong forms, no surrogates),
// then Windows-1252 byte by byte.

#include "tabkit/model/text.h"

#include <array>
#include <cstdint>

namespace tabkit {

namespace {

// Turns bytes of unknown encoding into UTF-8. The choice falls on the whole text: one malformed
// sequence anywhere sends every byte through kHigh and append_utf8, even those that formed good
// UTF-8. tidy_text works on the decoded result, since it looks for C1 controls as two-byte pairs.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0, n = 0; i < s.size(); i += n)
        if ((n = utf8_length(s.substr(i))) == 0) return false;
    return true;
}

// Covers codes up to U+FFFF, enough for kHigh and Latin-1. U+20AC takes the last branch and gives
// E2 82 AC.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Windows-1252's 0x80..0x9F; 0 where it defines none.
constexpr std::array<uint16_t, 32> kHigh{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string decode_text(std::string_view bytes) {
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test
        // below.
        const auto c = static_cast<unsigned char>(ch);
        uint32_t code = c;
        // A zero entry leaves the byte as its own code: 0x81 becomes U+0081, written C2 81.
        if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0) code = kHigh[c - 0x80];
        append_utf8(out, code);
    }
    return out;
}

std::string tidy_text(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // C1 controls (U+0080..U+009F, two bytes each in UTF-8) break lines in some terminals.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == char(0xC2) && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // In valid UTF-8, C2 is only ever a lead byte, so the pair is one whole character.
            text.replace(i, 2, " ");
        }
    return text;
}

}  // namespace tabkit
