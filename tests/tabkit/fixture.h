// Small songs built in code, with their placements given by hand, so the
// writers are tested apart from any placement.

#pragma once

#include <vector>

#include "tabkit/model/song.h"

namespace tabkit::test {

// A track's notes in columns, a quarter of 96 ticks apart: each inner list
// the pitches of one column (channel 1, velocity 100), as placement tests
// build them.
struct NotesInColumns {
    Notes notes;
    std::vector<Column> columns;
};

inline NotesInColumns notes_in_columns(const std::vector<std::vector<int>>& columns) {
    NotesInColumns p;
    Tick tick = 0;
    for (const auto& pitches : columns) {
        p.columns.push_back(Column{uint32_t(p.notes.size()), uint32_t(pitches.size())});
        for (int pitch : pitches) p.notes.push_back(Note{tick, 96, uint8_t(pitch), 0, 100});
        tick += 96;
    }
    return p;
}

struct FixtureNote {
    uint8_t pitch;
    int string;  // 0 the lowest; -1 unplaced for reason
    int fret;
    Unplaced reason = Unplaced::NoFreeString;
};

struct FixtureColumn {
    Tick tick;
    std::vector<FixtureNote> notes;
};

struct Fixture {
    Song song;
    std::vector<TabTrack> tabs;
};

// Adds a track of the given columns (one note channel 1, velocity 100, a quarter long).
inline void add_track(Fixture& f, const std::string& name,
                      const std::vector<FixtureColumn>& columns) {
    Track& track = f.song.tracks.emplace_back();
    track.number = int(f.song.tracks.size());
    track.name = name;
    TabTrack tab;
    for (const FixtureColumn& c : columns) {
        tab.columns.push_back({uint32_t(track.notes.size()), uint32_t(c.notes.size())});
        for (const FixtureNote& n : c.notes) {
            track.notes.push_back({c.tick, 96, n.pitch, 0, 100});
            tab.placements.push_back(
                {int8_t(n.string), int8_t(n.string < 0 ? -1 : n.fret), n.reason});
        }
    }
    f.tabs.push_back(std::move(tab));
}

// Called once every track is in: tracks no longer move.
inline void link_tabs(Fixture& f) {
    for (std::size_t i = 0; i < f.tabs.size(); i++) f.tabs[i].track = &f.song.tracks[i];
}

// A standard-tuned lead part: an open E minor chord, a two-digit fret, a note
// below the neck, a change to 3/4 and to 80 bpm, an empty bar, two more empty
// bars, a note with no free string and one beyond the frets.
inline Fixture lead_fixture() {
    Fixture f;
    f.song.file_name = "lead.mid";
    f.song.title = "Fixture Song";
    f.song.declared_tracks = 2;
    f.song.division = 96;
    f.song.tempo_map = {{0, 500000}, {768, 750000}};
    f.song.time_signatures = {{0, 4, 4}, {768, 3, 4}};
    add_track(f, "Lead",
              {{0, {{40, 0, 0}, {47, 1, 2}, {52, 2, 2}, {55, 3, 0}, {59, 4, 0}, {64, 5, 0}}},
               {192, {{76, 5, 12}}},
               {288, {{30, -1, -1, Unplaced::BelowNeck}, {45, 1, 0}}},
               {768, {{50, 2, 0}, {50, -1, -1, Unplaced::NoFreeString}}},
               {1632, {{55, 3, 0}, {100, -1, -1, Unplaced::BeyondFrets}}}});
    f.song.tracks[0].program = 25;
    link_tabs(f);
    return f;
}

// Eight notes up the top string of a guitar a half step down with a capo at
// 2, in two bars of the default 4/4, then a track with no notes.
inline Fixture run_fixture() {
    Fixture f;
    f.song.file_name = "run.mid";
    f.song.type = 1;
    f.song.declared_tracks = 2;
    f.song.division = 96;
    std::vector<FixtureColumn> run;
    const int frets[] = {0, 1, 2, 3, 10, 11, 12, 3};
    for (int i = 0; i < 8; i++)
        run.push_back({Tick(96 * i), {{uint8_t(65 + frets[i]), 5, frets[i]}}});
    add_track(f, "Run", run);
    add_track(f, "", {});
    link_tabs(f);
    return f;
}

}  // namespace tabkit::test
