// One part's measures as MusicXML text: attributes, directions, chord
// symbols and notes, each note copied from an earlier print where one was
// made.

#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tabkit/model/key.h"
#include "tabkit/writers/musicxml.h"
#include "tabkit/writers/musicxml/printed_notes.h"
#include "tabkit/writers/musicxml/staff.h"
#include "tabkit/writers/musicxml/timeline.h"

namespace tabkit::musicxml {

// The key in a byte, for the printed notes' keys: fifths + 7 and the mode.
inline uint8_t key_code(const Key& key) {
    return uint8_t((key.fifths + 7) | (key.minor ? 0x10 : 0));
}
inline Key key_of_code(uint8_t code) { return {int(code & 0x0F) - 7, (code & 0x10) != 0}; }

// Everything about one part that its measures need.
struct PartPlan {
    std::vector<Staff> staves;  // top to bottom; the tab staff is the last
    bool carries_tempo = false;
    const Tuning* tuning = nullptr;                   // the part's instrument
    std::vector<std::pair<Pos, Key>> keys;            // sorted, at least one
    const std::vector<TimedText>* lyrics = nullptr;   // the track's, by tick; null when none
    const std::vector<TimedText>* markers = nullptr;  // the song's, on the first part only
};

// Measures of one part to write: from the stream's next measure until it
// has given `last` (counted from the song's first) or the song ends, the
// first tempo mark to look at being next_tempo.
struct PartStretch {
    MeasureStream measures;
    size_t last = std::numeric_limits<size_t>::max();
    size_t next_tempo = 0;
};

// Appends the stretch's measures of the part to text. known: notes printed
// earlier, read only meanwhile; printed: where the notes printed here are
// kept; late: what other threads print meanwhile, null on one thread.
void write_measures(std::string& text, PartPlan& plan, PartStretch stretch,
                    const MusicXmlOptions& options, const Timeline& time,
                    const std::vector<TempoMark>& tempi, const PrintedNotes* known,
                    PrintedNotes& printed, LateNotes* late);

}  // namespace tabkit::musicxml
