// The song as korvala and the page see it: what the MIDI reader stored, in
// plain types, and the tab placed from it. Every later stage (fingering,
// ASCII, JSON, MusicXML) is a pure function over these records.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tabkit/model/pages.h"
#include "tabkit/model/techniques.h"

namespace tabkit {

using Tick = uint64_t;  // absolute ticks from the start of the file

struct TempoChange {
    Tick tick = 0;
    uint32_t usec_per_quarter = 500000;  // 120 bpm where the file says nothing
};

struct TimeSignature {
    Tick tick = 0;
    int numerator = 4;
    int denominator = 4;  // 4 for x/4, 8 for x/8 (not the file's power of two)
};

// A key as its signature writes it: sharps above 0, flats below, and the mode.
struct Key {
    int fifths = 0;  // -7..7
    bool minor = false;
    bool operator==(const Key&) const = default;
};

struct KeySignature {
    Tick tick = 0;
    Key key;
};

// 16 bytes: a million-note file must fit the memory budget.
struct Note {
    Tick start = 0;
    uint32_t length = 0;   // ticks to the note-off; to the track's end when none came
    uint8_t pitch = 0;     // MIDI number as read (a hostile file may exceed 127)
    uint8_t channel = 0;   // 0..15 as stored; musicians count 1..16
    uint8_t velocity = 0;  // 1..127
};

// A track's notes, in storage whose huge pages can start at the first note.
using Notes = std::vector<Note, AlignedAllocator<Note>>;

// A channel message that shapes how notes are played: the pitch wheel, a
// controller or a program change, on the track's own clock.
struct Control {
    enum class Kind : uint8_t { Wheel, Controller, Program };
    Tick tick = 0;
    uint8_t channel = 0;
    Kind kind = Kind::Wheel;
    uint8_t number = 0;  // the controller; 0 for the wheel and programs
    uint16_t value = 0;  // wheel 0..16383 (8192 at rest), else 0..127
};

// A text the file places in time (a lyric syllable, a marker), decoded.
struct TimedText {
    Tick tick = 0;
    std::string text;
};

struct Track {
    int number = 0;  // 1-based, as the report numbers tracks
    std::string name;
    std::string instrument_text;    // the file's own instrument-name meta event
    int program = -1;               // first program change, -1 when none
    Notes notes;                    // in onset order, as the reader stored them
    std::vector<Control> controls;  // in the order the file has them
    std::vector<TimedText> lyrics;  // in the order the file has them
    bool has_drums() const;         // any note on channel 10
};

struct Song {
    std::string file_name;  // as given on the command line or picked in the page
    int type = 1;
    int declared_tracks = 0;
    int division = 96;                           // ticks per quarter note
    std::vector<TempoChange> tempo_map;          // sorted by tick; first at tick 0
    std::vector<TimeSignature> time_signatures;  // sorted; empty when the file has none
    std::vector<KeySignature> key_signatures;    // sorted; empty when the file has none
    std::vector<Track> tracks;
    std::string title;  // first track name of a type-1 conductor track, else the file name's stem
    std::vector<TimedText> markers;  // of every track, sorted by tick
};

// Strings an instrument may have: the four of a bass or ukulele up to the
// eight of an extended-range guitar.
constexpr int kMinStrings = 4;
constexpr int kMaxStrings = 8;

// The open strings of one instrument, index 0 the string nearest the bass
// side of the neck: the lowest, except on a re-entrant tuning (the ukulele's
// G4 C4 E4 A4) or the banjo's short fifth string, which both sit there
// higher than their neighbour. Pitches are sounding (low E of a standard
// guitar is 40).
struct Tuning {
    std::string name;  // "standard", "drop-d", ... or "custom"
    std::vector<int> open{40, 45, 50, 55, 59, 64};
    std::string instrument = "guitar";  // a name from instruments()
    // Per string, the fret of the neck its length starts at: 5 for the
    // banjo's short fifth string, whose fretted notes are written by the
    // neck's frets from 6 up. Empty: every string starts at the nut.
    std::vector<int> starts;

    std::size_t strings() const { return open.size(); }
    int start_of(std::size_t s) const { return s < starts.size() ? starts[s] : 0; }
};

enum class Unplaced : uint8_t {
    BelowNeck,     // lower than the lowest string (with the capo)
    BeyondFrets,   // higher than the highest fret of the highest string
    NoFreeString,  // in range, but every string that could hold it is taken
};

// Where one note went. Parallel to Track::notes, so a placement costs three
// bytes a note whatever the note holds.
struct Placement {
    int8_t string = -1;  // 0 the lowest string, as in Tuning::open; -1 when unplaced
    int8_t fret = -1;    // counted from the capo: 0 is the capo (or the open string)
    Unplaced reason = Unplaced::NoFreeString;  // meaningful only when string is -1
    bool placed() const { return string >= 0; }
};

// The notes that share one onset (after --merge): notes[first, first + count)
// of the track, in onset order. Its tick is the first note's start.
struct Column {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct TabTrack {
    const Track* track = nullptr;
    std::vector<Column> columns;
    std::vector<Placement> placements;  // one per track->notes entry
    TechniqueList techniques;           // empty when not read
    // The track's own instrument, when it is not the one the writer's
    // options name for the whole song.
    std::optional<Tuning> tuning = std::nullopt;

    const Tuning& tuning_or(const Tuning& song_tuning) const {
        return tuning ? *tuning : song_tuning;
    }
};

}  // namespace tabkit
