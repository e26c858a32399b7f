// A track's notes as the chords of a staff: written as the tuning sounds
// them, grouped by onset, held for a measure at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "tabkit/model/song.h"
#include "tabkit/writers/musicxml.h"
#include "tabkit/writers/musicxml/techniques.h"
#include "tabkit/writers/musicxml/timeline.h"

namespace tabkit::musicxml {

constexpr int kMidiPitchLimit = 128;
constexpr int kLowestNamedPitch = 12;  // C0: MusicXML's octaves run from 0 to 9

// One note as written: MusicXML numbers strings from the highest, 0 here
// when the note has no place on the neck.
struct WrittenNote {
    uint8_t pitch = 0;
    uint8_t string = 0;
    uint8_t fret = 0;
    uint8_t marks = 0;                          // TechniqueMark bits
    const NoteTechniques* technique = nullptr;  // on the tab staff, where the note has one
};

// Notes sharing one onset on one staff, sounding [on, end); they index the
// staff's note list so a chord costs no allocation of its own.
struct Chord {
    Pos on = 0;
    Pos end = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

// "track 2 (Bass)": how messages name a track.
std::string track_label(const Track& track);

// Throws where the tab track does not fit its track: placements and columns.
void check_tab_track(const TabTrack& tab);

// Whether a placed note's string and fret sound it: a mismatch means the
// placement was made for another tuning.
inline bool on_the_neck(const Placement& place, const Tuning& tuning) {
    return place.string < int(tuning.strings()) && place.fret >= 0;
}
bool sounds_its_note(const Note& note, const Placement& place, const MusicXmlOptions& options,
                     const Tuning& tuning);

// The string and fret as MusicXML writes them, after checking that they
// sound the note.
WrittenNote written_note(const Track& track, const Note& note, const Placement& place,
                         const MusicXmlOptions& options, const Tuning& tuning);

enum class StaffKind { Tab, Notation };

// One staff's chords made from the track's columns as the measures reach
// them, so the writer holds a measure's worth whatever the song's length.
// A note lasts to its note-off or to the track's next onset, whichever comes
// first. Columns that meet on one grid step become one chord, and a chord
// lasts as long as its longest note: one voice per staff. Unplaced notes are
// left out of the tab staff (the notation staff still shows them), so a
// column of unplaced notes leaves a rest there.
class ChordStream {
  public:
    ChordStream(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time,
                StaffKind kind)
        : tab_(tab), options_(options), time_(time), kind_(kind) {}

    bool done() const { return column_ >= tab_.columns.size(); }
    Pos next_on() const { return remembered_onset(column_); }
    size_t columns() const { return tab_.columns.size(); }
    Pos onset(size_t column) const {
        return time_.at(tab_.track->notes[tab_.columns[column].first].start);
    }
    void seek(size_t column) { column_ = column; }
    // The chord of the onset column falls on, read from the first column of
    // that onset; the stream is left after it.
    Chord chord_of(size_t column, std::vector<WrittenNote>& notes) {
        const Pos on = onset(column);
        while (column > 0 && onset(column - 1) == on) --column;
        seek(column);
        return next(notes);
    }

    // The next group of columns as a chord, its notes appended to notes;
    // count 0 when none of them belongs on this staff.
    Chord next(std::vector<WrittenNote>& notes);

  private:
    void mark_techniques(WrittenNote& w, uint32_t i) const {
        w.technique = techniques_.find(tab_.techniques, i);
        if (w.technique != nullptr) w.marks = technique_marks(tab_, *w.technique, i);
    }

    // Each column's onset is asked for again and again as the chords and
    // measures reach it; the next group's is kept from the last look ahead.
    Pos remembered_onset(size_t column) const {
        if (remembered_.first != column) remembered_ = {column, onset(column)};
        return remembered_.second;
    }

    const TabTrack& tab_;
    const MusicXmlOptions& options_;
    const Timeline& time_;
    StaffKind kind_;
    mutable TechniqueCursor techniques_;
    size_t column_ = 0;
    mutable std::pair<size_t, Pos> remembered_{std::numeric_limits<size_t>::max(), 0};
};

// Makes every chord of the staff as the writer will, so that a fault (a
// placement the tuning does not sound, a tick past the timeline) is found
// before anything is written.
void check_staff(ChordStream source);

// The end of the track's last chord on the notation staff: chords never
// overlap, so the last one ends last. Read from the back, group by group.
Pos track_end(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time);

// The chords of one staff that sound in the measure in hand.
class Staff {
  public:
    explicit Staff(ChordStream source) : source_(std::move(source)) {}

    const std::vector<Chord>& chords() const { return chords_; }
    const std::vector<WrittenNote>& notes() const { return notes_; }

    // Keeps the chord that carries on past start (at most one, as chords do
    // not overlap) and reads every chord beginning before end.
    void advance(Pos start, Pos end);

    // Stands where advancing through every measure before start would have
    // left the staff: at the first chord from start on, holding the chord
    // before it if that one sounds past start. No earlier chord can, as each
    // ends by the next onset. Onsets must not fall from column to column.
    void resume(Pos start);

  private:
    ChordStream source_;
    std::vector<Chord> chords_;  // in onset order
    std::vector<WrittenNote> notes_;
};

}  // namespace tabkit::musicxml
