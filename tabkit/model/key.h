// Keys and the spelling of pitches in them: from the file's key signatures,
// or estimated from a track's notes where the file has none, so that B flat
// reads Bb in F major and F sharp reads F# in D major.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tabkit/model/song.h"

namespace tabkit {

// A letter and its alteration: 'B', -1 for B flat.
struct Spelling {
    char step = 'C';
    int alter = 0;  // -1, 0 or 1
};

// A pitch class (0 for C) as written in key: the diatonic notes as the key
// signature has them, the others by the sharps or flats closest to it (in
// a minor key the raised sixth and seventh are sharps of the natural ones).
Spelling spell(int pitch_class, const Key& key);

// "Bb", "F#", "C".
std::string pitch_class_name(int pitch_class, const Key& key);

// "F major", "C# minor".
std::string key_name(const Key& key);

// A key signature's sharps (above 0) or flats, clamped to seven, and its mode.
Key key_from_signature(int sharps_or_flats, bool minor);

// The major or minor key whose profile correlates best with the track's pitch
// classes, each note weighted by its length (at most a whole note, so a note
// left hanging does not decide). Drum notes are left out. C major when the
// track has no pitched notes.
Key estimate_key(const Track& track, int division);

// The keys over a track: the song's key signatures where it has any (before
// the first, the first holds), else one estimated key from tick 0.
std::vector<KeySignature> track_keys(const Song& song, const Track& track);

// The key at tick in keys (sorted, not empty).
const KeySignature& key_at(const std::vector<KeySignature>& keys, Tick tick);

}  // namespace tabkit
