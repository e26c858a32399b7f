// Texts from a file as written: MIDI says nothing of their encoding, and
// files carry UTF-8 or, most of the older European ones, Windows-1252.

#pragma once

#include <string>
#include <string_view>

namespace tabkit {

// bytes as UTF-8: unchanged when they are valid UTF-8, else each byte read
// as Windows-1252 (Latin-1 with its printable 0x80..0x9F; the five bytes
// it leaves undefined read as Latin-1's control characters).
std::string decode_text(std::string_view bytes);

// A decoded text as a track's name is kept: trailing blanks trimmed and
// control characters turned into spaces.
std::string tidy_text(std::string text);

}  // namespace tabkit
