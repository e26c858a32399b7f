// The tab symbols of a note's techniques, as guitarists write them in ASCII
// tab: 7b9, 7b9r7, (9)r7, 5~, 5/7, 7\5, 5h7, 7p5, <12>, x. docs/ascii.md
// lists them.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tabkit/model/song.h"

namespace tabkit {

// A cell's text, without the heap: the longest is 12b14r12~.
struct CellChars {
    std::array<char, 16> text{};
    uint8_t size = 0;
    void add(char c) {
        if (size < text.size()) text[size++] = c;
    }
    void add(const char* s) {
        while (*s != 0) add(*s++);
    }
    void add(int number);
    std::string_view view() const { return {text.data(), size}; }
};

// The text of note i's cell: its fret with what the techniques add before
// (the joining h, p, / or \ of a legato step or slide into it) and after.
CellChars technique_cell(const TabTrack& tab, uint32_t i, const NoteTechniques& t);

}  // namespace tabkit
