// Columns of a track: runs of notes that start together, or close enough
// together to be one chord played by a human hand.

#include "tabkit/model/columns.h"

#include "tabkit/model/meter.h"
#include "tabkit/model/pages.h"

namespace tabkit {

std::vector<Column> make_columns(const Song& song, const Track& track, double merge_ms) {
    std::vector<Column> columns;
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
            const Note& first = notes[columns.back().first];
            if (notes[i].start == first.start)
                joins = true;
            else if (window > 0)
                joins = clock.seconds_at(notes[i].start) - first_seconds <= window + 1e-9;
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
