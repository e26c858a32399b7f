// Columns of a track: runs of notes that start together, or close enough
// together to be one chord played by a human hand.

#include "tabkit/columns.h"

#include "tabkit/meter.h"
#include "tabkit/pages.h"
#include "tabkit/parallel.h"

#include <algorithm>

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

namespace {

constexpr std::size_t kStretchNotes = 1 << 16;

// Notes [first, end) of a track, first beginning a column.
struct Stretch {
    std::size_t track, first, end;
    std::size_t column = 0;  // index of its first column in the track's
};

// Stretches of about kStretchNotes, each moved on to a note whose onset
// differs from the one before: with equal onsets only, such a note begins a
// column whatever came before it.
void add_stretches(const std::vector<Note>& notes, std::size_t track, std::vector<Stretch>& out) {
    std::size_t first = 0;
    while (first < notes.size()) {
        std::size_t end = std::min(first + kStretchNotes, notes.size());
        while (end < notes.size() && notes[end].start == notes[end - 1].start) end++;
        out.push_back({track, first, end});
        first = end;
    }
}

std::size_t count_columns(const std::vector<Note>& notes, const Stretch& s) {
    std::size_t n = 1;
    for (std::size_t i = s.first + 1; i < s.end; i++) n += notes[i].start != notes[i - 1].start;
    return n;
}

void fill_columns(const std::vector<Note>& notes, const Stretch& s, Column* out) {
    Column* c = out + s.column;
    *c = {uint32_t(s.first), 1};
    for (std::size_t i = s.first + 1; i < s.end; i++) {
        if (notes[i].start == notes[i - 1].start)
            c->count++;
        else
            *++c = {uint32_t(i), 1};
    }
}

}  // namespace

std::vector<std::vector<Column>> make_columns(const Song& song, const std::vector<const Track*>& tracks,
                                              double merge_ms) {
    std::vector<std::vector<Column>> columns(tracks.size());
    const double window = song.division > 0 ? merge_ms / 1000 : 0;
    if (window > 0) {
        // A column's reach is measured from its first note: no stretch can start blind.
        parallel_for(tracks.size(), [&](std::size_t t) { columns[t] = make_columns(song, *tracks[t], merge_ms); });
        return columns;
    }
    std::vector<Stretch> stretches;
    for (std::size_t t = 0; t < tracks.size(); t++) add_stretches(tracks[t]->notes, t, stretches);
    std::vector<std::size_t> counts(stretches.size());
    parallel_for(stretches.size(), [&](std::size_t i) {
        counts[i] = count_columns(tracks[stretches[i].track]->notes, stretches[i]);
    });
    std::vector<std::size_t> total(tracks.size());
    for (std::size_t i = 0; i < stretches.size(); i++) {
        stretches[i].column = total[stretches[i].track];
        total[stretches[i].track] += counts[i];
    }
    // Advised before the first touch, which resize makes: a track at a thread.
    parallel_for(tracks.size(), [&](std::size_t t) {
        columns[t].reserve(total[t]);
        advise_huge_pages(columns[t].data(), columns[t].capacity() * sizeof(Column));
        columns[t].resize(total[t]);
    });
    parallel_for(stretches.size(), [&](std::size_t i) {
        fill_columns(tracks[stretches[i].track]->notes, stretches[i], columns[stretches[i].track].data());
    });
    return columns;
}

}  // namespace tabkit
