// The line of note values under the tab: each column's sound, the rests
// and ties around it, in units of the quantised grid.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "tabkit/model/meter.h"
#include "tabkit/model/quantise.h"
#include "tabkit/model/song.h"

namespace tabkit::ascii {

// Where a column's onset falls: its first note's start.
inline Tick onset_tick(const TabTrack& tab, std::size_t column) {
    return tab.track->notes[tab.columns[column].first].start;
}

// A short text of at most N characters held in place, so that a slice
// copies it as it copies its cells: the texts above and below a slice are
// bounded (a chord name, "N bars", tied note values).
template <std::size_t N>
class ShortText {
  public:
    static constexpr std::size_t kMost = N;
    ShortText() = default;
    explicit ShortText(std::string_view s) { assign(s); }
    void push(char c) {
        if (size_ < N) chars_[size_++] = c;
    }
    void assign(std::string_view s) {
        size_ = uint8_t(std::min(s.size(), N));
        std::copy_n(s.data(), size_, chars_.data());
    }
    std::string_view view() const { return {chars_.data(), size_}; }
    // All N characters, the text and what lies past it.
    const char* data() const { return chars_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

  private:
    static_assert(N < 256);
    std::array<char, N> chars_{};
    uint8_t size_ = 0;
};

// The rhythm line's text of one slice: at most three tied values, then '+'
// for the rest (r, two characters a value and the '+' between them).
using RhythmText = ShortText<15>;

// The texts of the lengths a bar mostly holds, made once a process.
constexpr int64_t kTabledUnits = 4 * kUnitsPerWhole;
struct RhythmTexts {
    std::vector<RhythmText> notes, rests;  // by units, 1 to kTabledUnits
    RhythmTexts();
};
const RhythmTexts& rhythm_texts();

// The text of a note or a rest of units, made afresh; empty for none.
RhythmText make_rhythm_text(int64_t units, bool rest);

// The time around one column as the rhythm line shows it, in quantised units.
struct ColumnTimes {
    int64_t tie = 0;        // at the start of its bar: the notes before, held over the bar line
    int64_t lead_rest = 0;  // at the start of its bar, silent before the onset
    int64_t sound = 0;      // the column, to its notes' end, the next onset or its bar's end
    int64_t gap = 0;        // silent after it, to the next onset or its bar's end
    int64_t held_bar =
        0;  // the one empty bar before its bar, where the notes before sound through it
};

// What the writer needs of the rhythm line, once a song.
struct Rhythm {
    Quantiser quantiser;
    bool proportional;
    const RhythmTexts* texts = &rhythm_texts();

    // The text of a note or a rest of units; empty for none.
    RhythmText text(int64_t units, bool rest) const {
        if (units > 0 && units <= kTabledUnits)
            return (rest ? texts->rests : texts->notes)[std::size_t(units)];
        return make_rhythm_text(units, rest);
    }
    std::size_t size(int64_t units, bool rest) const { return text(units, rest).size(); }
};

// The times of a track's columns, asked for in order from any column on: a
// column's quantised onset and end are what the next one needs of the one
// before it, kept from one to the next, as are the bounds of its bar.
class ColumnTimer {
  public:
    ColumnTimer(const TabTrack& tab, const Rhythm& rhythm, const Meter& meter)
        : tab_(tab), q_(rhythm.quantiser), meter_(meter) {}
    // after_one_empty_bar: the column before lies two bars back.
    ColumnTimes at(std::size_t c, const Bar& bar, bool after_one_empty_bar);

  private:
    void set_bar(const Bar& b);
    Tick bar_before(const Bar& b) const;

    const TabTrack& tab_;
    const Quantiser& q_;
    const Meter& meter_;
    // The bar last asked for, quantised, and the one before it where that
    // was the bar asked for before.
    Tick bar_ = std::numeric_limits<Tick>::max();
    uint64_t bar_number_ = 0;
    int64_t bar_start_ = 0, bar_end_ = 0;
    Tick before_ = 0;
    bool before_known_ = false;
    // Column known_'s onset, quantised, and where the column before it stops sounding.
    std::size_t known_ = std::numeric_limits<std::size_t>::max();
    int64_t on_ = 0;
    int64_t end_before_ = 0;
};

// A slice at least as wide as its value under proportional spacing: a
// sixteenth a character.
inline std::size_t spaced_width(std::size_t width, const Rhythm* rhythm, int64_t units) {
    if (rhythm == nullptr || !rhythm->proportional) return width;
    return std::max<std::size_t>(width, std::size_t((units + 12) / 24));
}

}  // namespace tabkit::ascii
