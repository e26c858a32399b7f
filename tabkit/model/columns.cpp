// Columns of a track: runs of notes that start together, or close enough
// together to be one chord played by a human hand.

#include "tabkit/model/columns.h"

#include <algorithm>
#include <array>

#include "tabkit/model/meter.h"
#include "tabkit/model/pages.h"

namespace tabkit {
namespace {

// A sequencer puts onsets on a grid of a 32nd triplet and a 64th at the
// finest; a hand's onsets fall on it about one time in the grid's width.
constexpr int kGridPerQuarter = 48;
constexpr double kOnGridShare = 0.9;

}  // namespace

double strum_window_ms(const Song& song, const Track& track) {
    if (song.division <= 0 || song.division % kGridPerQuarter != 0) return 0;
    const Tick grid = Tick(song.division / kGridPerQuarter);
    std::size_t onsets = 0, on_grid = 0;
    Tick last = 0;
    for (std::size_t i = 0; i < track.notes.size(); ++i) {
        Tick t = track.notes[i].start;
        if (i > 0 && t == last) continue;
        last = t;
        ++onsets;
        on_grid += t % grid == 0;
    }
    if (onsets == 0 || double(on_grid) >= kOnGridShare * double(onsets)) return 0;
    return kStrumMs;
}

std::vector<Column> make_columns(const Song& song, const Track& track, double merge_ms,
                                 std::size_t strings) {
    std::vector<Column> columns;
    const std::size_t burst_notes = std::max<std::size_t>(strings, 1);  // a strum crosses each once
    const auto& notes = track.notes;
    // At most a column a note: one allocation, no copies while growing, and
    // the pages past the last column are never touched.
    columns.reserve(notes.size());
    advise_huge_pages(columns.data(), columns.capacity() * sizeof(Column));
    TempoCursor clock(song);
    // Without ticks a quarter (division 0, or SMPTE time) there are no seconds
    // to measure by: only equal onsets share a column.
    double window = song.division > 0 ? merge_ms / 1000 : 0;
    double first_seconds = 0;
    for (uint32_t i = 0; i < notes.size(); ++i) {
        bool joins = false;
        if (!columns.empty()) {
            const Column& open = columns.back();
            const Note& first = notes[open.first];
            if (notes[i].start == first.start) {
                joins = true;
            } else if (window > 0 && open.count < burst_notes &&
                       clock.seconds_at(notes[i].start) - first_seconds <= window + 1e-9) {
                joins = true;
                for (uint32_t k = open.first; k < open.first + open.count && joins; ++k)
                    joins = notes[k].pitch != notes[i].pitch;
            }
        }
        if (joins) {
            columns.back().count++;
            continue;
        }
        if (window > 0) first_seconds = clock.seconds_at(notes[i].start);
        columns.push_back({i, 1});
    }
    return columns;
}

}  // namespace tabkit
