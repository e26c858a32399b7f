/*
 * Turns a track's notes and their placements into the chords of a staff, a measure at a time.
 * written_note checks one note against the tuning and gives its string and fret as MusicXML counts
 * them; ChordStream::next calls it for the notes of the columns that share an onset and appends
 * those that belong on the staff to the caller's list. Staff holds the chords and that list for
 * the measure in hand. next reads columns and placements by index without a check, so
 * check_tab_track has to pass first.
 */
#include "tabkit/writers/musicxml/staff.h"

#include <stdexcept>
#include <string>

#include "tabkit/model/tuning.h"

namespace tabkit::musicxml {

std::string track_label(const Track& track) {
    return "track " + std::to_string(track.number) +
           (track.name.empty() ? "" : " (" + track.name + ")");
}

void check_tab_track(const TabTrack& tab) {
    if (tab.track == nullptr) throw std::runtime_error("a tab track has no track");
    const Track& track = *tab.track;
    // ChordStream::next looks placements up by note index, so both lists need the same length.
    if (tab.placements.size() != track.notes.size()) {
        throw std::runtime_error(track_label(track) + " has " +
                                 std::to_string(tab.placements.size()) + " placements for " +
                                 std::to_string(track.notes.size()) + " notes");
    }
    for (const Column& c : tab.columns) {
        // An empty column is refused because its first note gives the column's onset. The sum is
        // taken in 64 bits so that it cannot wrap: with 10 notes, first 8 and count 2 passes,
        // count 3 throws.
        if (c.count == 0 || uint64_t(c.first) + c.count > track.notes.size()) {
            throw std::runtime_error(track_label(track) + " has a column outside its notes");
        }
    }
}

namespace {

int sounding(const Placement& place, const MusicXmlOptions& options, const Tuning& tuning) {
    return sounding_pitch(tuning, options.capo, size_t(place.string), place.fret);
}
}  // namespace

bool sounds_its_note(const Note& note, const Placement& place, const MusicXmlOptions& options,
                     const Tuning& tuning) {
    // The neck test comes first, so sounding is not asked about a string beyond the tuning's.
    return on_the_neck(place, tuning) &&
           sounding(place, options, tuning) == int(note.pitch) + options.transpose;
}

// The string and fret as MusicXML writes them, after checking that they
// sound the note.
WrittenNote written_note(const Track& track, const Note& note, const Placement& place,
                         const MusicXmlOptions& options, const Tuning& tuning) {
    const int pitch = int(note.pitch) + options.transpose;
    WrittenNote out{uint8_t(pitch), 0, 0, 0, nullptr};
    if (!place.placed()) return out;
    if (!sounds_its_note(note, place, options, tuning)) {
        const std::string placed =
            track_label(track) + ": the note at tick " + std::to_string(note.start);
        const std::string where =
            "string " + std::to_string(place.string) + " fret " + std::to_string(place.fret);
        // Tested again to choose the message: the second one quotes the pitch the place sounds,
        // which needs a string on the neck.
        if (!on_the_neck(place, tuning))
            throw std::runtime_error(placed + " is placed on " + where + ", which a neck of " +
                                     std::to_string(tuning.strings()) + " strings does not have");
        throw std::runtime_error(placed + " has pitch " + std::to_string(pitch) +
                                 " but is placed on " + where + ", which sounds " +
                                 std::to_string(sounding(place, options, tuning)));
    }
    // Placements count from 0 at the other end: on six strings, string 0 is written as 6 and
    // string 5 as 1, which leaves 0 for unplaced notes.
    out.string = uint8_t(int(tuning.strings()) - place.string);
    // A short string's frets go by its own length, as readers count every
    // string's, not by the neck's: its line's pitch and the capo plus the
    // fret sound the note.
    const size_t s = size_t(place.string);
    // With a line pitch of 55, a capo at 2 and a pitch of 67, the fret written is 10.
    out.fret =
        uint8_t(tuning.start_of(s) > 0 ? pitch - line_pitch(tuning, options.capo, s) - options.capo
                                       : place.fret);
    return out;
}

Chord ChordStream::next(std::vector<WrittenNote>& notes) {
    const Track& track = *tab_.track;
    const size_t columns = tab_.columns.size();
    const Pos on = remembered_onset(column_);
    size_t group_end = column_ + 1;
    Pos next_on = std::numeric_limits<Pos>::max();
    for (; group_end < columns; ++group_end) {
        const Pos o = onset(group_end);
        if (o != on) {
            next_on = o;
            // column_ moves to group_end below, so the following next_on finds this onset ready.
            remembered_ = {group_end, o};
            break;
        }
    }
    Chord chord{on, on, uint32_t(notes.size()), 0};
    for (size_t k = column_; k < group_end; ++k) {
        const Column& column = tab_.columns[k];
        // The cut is at the next column's tick, even when that column falls in the same group.
        const Tick next_tick = k + 1 < columns ? track.notes[tab_.columns[k + 1].first].start
                                               : std::numeric_limits<Tick>::max();
        for (uint32_t i = column.first; i < column.first + column.count; ++i) {
            const Note& note = track.notes[i];
            WrittenNote w = written_note(track, note, tab_.placements[i], options_,
                                         tab_.tuning_or(options_.tuning));
            const int pitch = note.pitch + options_.transpose;
            // Skipped only after written_note, so a misplaced note throws on either staff. On the
            // notation staff, pitch 14 transposed by -3 gives 11 and is left out.
            if (kind_ == StaffKind::Tab ? w.string == 0
                                        : pitch < kLowestNamedPitch || pitch >= kMidiPitchLimit)
                continue;
            if (kind_ == StaffKind::Notation) w.string = 0;  // frets belong to the tab staff
            if (kind_ == StaffKind::Tab && !tab_.techniques.empty()) mark_techniques(w, i);
            const Pos end = time_.at(std::min(note.start + note.length, next_tick));
            // A note lasts at least one grid step: with on at 480 and a step of 120, an end that
            // lands on 480 becomes 600. std::clamp needs next_on to be no earlier than that step's
            // end.
            chord.end =
                std::max(chord.end, std::clamp(end, on + time_.step_at(note.start), next_on));
            notes.push_back(w);
            ++chord.count;
        }
    }
    column_ = group_end;
    return chord;
}

// Makes every chord of the staff as the writer will, so that a fault (a
// placement the tuning does not sound, a tick past the timeline) is found
// before anything is written.
void check_staff(ChordStream source) {
    // source is a copy, so running it to its end leaves the caller's stream where it stood.
    std::vector<WrittenNote> notes;
    while (!source.done()) {
        source.next(notes);
        notes.clear();
    }
}

// The end of the track's last chord on the notation staff: chords never
// overlap, so the last one ends last. Read from the back, group by group.
Pos track_end(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time) {
    ChordStream stream(tab, options, time, StaffKind::Notation);
    std::vector<WrittenNote> notes;
    // A group with no note in the staff's range is stepped over whole: if the last two of five
    // columns form one, end drops from 5 to 3 and column 2 is tried next.
    for (size_t end = stream.columns(); end > 0;) {
        const Chord chord = stream.chord_of(end - 1, notes);
        if (chord.count > 0) return chord.end;
        while (end > 0 && stream.onset(end - 1) == chord.on) --end;
    }
    return 0;
}

void Staff::advance(Pos start, Pos end) {
    if (!chords_.empty() && chords_.back().end > start) {
        // The carried notes move to the front and first is reset to match: with first 5 and count
        // 2, notes 5 and 6 become 0 and 1. This keeps the list from growing with the song.
        Chord carried = chords_.back();
        std::copy_n(notes_.begin() + carried.first, carried.count, notes_.begin());
        notes_.resize(carried.count);
        carried.first = 0;
        chords_.assign(1, carried);
    } else {
        chords_.clear();
        notes_.clear();
    }
    // done is asked first, as next_on would read past the last column. A chord starting exactly at
    // end waits for the next measure.
    while (!source_.done() && source_.next_on() < end) {
        const Chord chord = source_.next(notes_);
        if (chord.count > 0) chords_.push_back(chord);
    }
}

void Staff::resume(Pos start) {
    chords_.clear();
    notes_.clear();
    size_t first = 0;
    // For onsets 0, 480, 480, 960 and start 480 the search ends with first at 1, the earlier of
    // the two equal onsets.
    for (size_t count = source_.columns(); count > 0;) {  // the first column from start on
        const size_t half = count / 2;
        if (source_.onset(first + half) < start) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (first > 0) {
        const Chord chord = source_.chord_of(first - 1, notes_);
        if (chord.count > 0 && chord.end > start) {
            chords_.push_back(chord);
        } else {
            notes_.clear();
        }
    }
    // After chord_of the stream already stands here; with first at 0 nothing was read, and a
    // stream further on has to be brought back.
    source_.seek(first);
}

}  // namespace tabkit::musicxml
