// Long silences left out of the score, and the pickup a late first onset
// makes: what the measures are laid out around.

#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tabkit/model/key.h"
#include "tabkit/model/song.h"
#include "tabkit/writers/musicxml/timeline.h"

namespace tabkit::musicxml {

// The keys of each track, from the file's signatures or estimated.
using TrackKeys = std::vector<std::vector<KeySignature>>;

// A silence longer than this many measures, in every part at once, is cut
// to this many, with a line saying how many were left out: a file can put
// days between two notes, and MusicXML writes every measure of every part
// (a multi-measure rest still needs each measure it spans). So the score
// has at most kQuietMeasures + 1 measures for each measure that holds an
// onset or a tempo, time or key change. A note held into a cut ends there.
constexpr int64_t kQuietMeasures = 32;

// What long_silences finds: the measures left out, and the rests before
// them as multi-measure rests, by where they start (the song's own
// position) and how many measures each is.
struct Silences {
    std::vector<Timeline::Skip> skips;
    std::vector<std::pair<Pos, uint64_t>> rests;
    std::vector<std::pair<Pos, uint64_t>> lines;  // "N quiet measures left out": where, and N
};

// In every long silence of all parts together, the measures after its
// first kQuietMeasures are left out, and those of the first ones where no
// note sounds any more are one multi-measure rest.
Silences long_silences(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time,
                       const TrackKeys& keys);

// Where a pickup starts the score: a first onset of the song in the second
// half of the first measure makes that measure a short one, from the beat
// the onset falls in; 0 for a full first measure (a song that starts after
// a rest of a beat or two).
Pos pickup_start(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time);

}  // namespace tabkit::musicxml
