// Chord names as guitarists write them (F#m, Bb, Dmaj7, Bm7b5, C/E), from
// the pitches that sound together and the key they are spelled in. Pure:
// any thread may name chords at once.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tabkit/model/song.h"

namespace tabkit {

enum class ChordQuality : uint8_t {
    Major,
    Minor,
    Power,
    Sixth,
    MinorSixth,
    Seventh,
    MajorSeventh,
    MinorSeventh,
    MinorMajorSeventh,
    Diminished,
    DiminishedSeventh,
    HalfDiminished,
    Augmented,
    Sus2,
    Sus4,
    SeventhSus4,
    Add9,
    Ninth,
    MinorNinth,
    MajorNinth,
    Eleventh,
    Thirteenth,
};

struct ChordSymbol {
    int root = 0;  // pitch classes, 0 for C
    int bass = 0;  // the lowest note's; a slash chord when not the root
    ChordQuality quality = ChordQuality::Major;
    bool operator==(const ChordSymbol&) const = default;
};

// The chord that pitch classes (bit 0 for C) make over the bass's pitch
// class, or nothing: single notes, intervals other than a fifth, and sets
// none of the qualities holds. Where a set reads two ways (C E G A is C6
// and Am7) the reading rooted on the bass wins, then the simpler quality.
// A fifth may be missing from a chord with a third or a seventh.
std::optional<ChordSymbol> identify_chord(unsigned pitch_classes, int bass);

// The same for MIDI pitches sounding together; the lowest is the bass.
std::optional<ChordSymbol> identify_chord(std::span<const uint8_t> pitches);

// The chord a column's notes make (the first 32 of them), or nothing.
std::optional<ChordSymbol> column_chord(const Track& track, const Column& column);

// What follows the root: "", "m", "7", "maj7", "m7b5", "sus4", ...
const char* quality_suffix(ChordQuality quality);

// The name spelled in key: "Bb", "F#m7", "C/E".
std::string chord_text(const ChordSymbol& chord, const Key& key);

// MusicXML's <kind> value for the quality ("major", "half-diminished", ...).
const char* musicxml_kind(ChordQuality quality);

}  // namespace tabkit
