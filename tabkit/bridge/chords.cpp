// A column handed to the core's chord namer as the report's TAB_NODE.

#include "tabkit/bridge/chords.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tab.h"
#include "tabkit/model/tuning.h"

namespace tabkit {

namespace {

// The namer takes the strings' pitches from note_vect (report order: the
// highest string first) and records every chord it names in found_chords.
// korvala's tuning replaces the first for one call; both come back after.
class CoreChordState {
  public:
    CoreChordState(const Tuning& tuning, int capo) {
        std::memcpy(saved_strings_, note_vect, sizeof note_vect);
        std::memcpy(saved_found_, found_chords, sizeof found_chords);
        for (int s = 0; s < 6; s++) note_vect[5 - s] = int16_t(tuning.open[std::size_t(s)] + capo);
    }
    ~CoreChordState() {
        std::memcpy(note_vect, saved_strings_, sizeof note_vect);
        std::memcpy(found_chords, saved_found_, sizeof found_chords);
    }
    CoreChordState(const CoreChordState&) = delete;
    CoreChordState& operator=(const CoreChordState&) = delete;

  private:
    int16_t saved_strings_[6];
    int16_t saved_found_[48];
};

// Another number of strings goes to the namer as six open strings, one a
// pitch class the placed notes sound: it names a chord by its pitch classes
// alone, so the name is the one the notes' own strings would give.
std::optional<Tuning> as_six_strings(const TabTrack& tab, const Column& column,
                                     const Tuning& tuning, int capo, TAB_NODE& node) {
    Tuning six{"pitches", std::vector<int>(6, 0), tuning.instrument, {}};
    uint16_t classes = 0;
    std::size_t used = 0;
    for (uint32_t i = column.first; i < column.first + column.count; i++) {
        const Placement& p = tab.placements[i];
        if (!p.placed()) continue;
        const int pitch = sounding_pitch(tuning, capo, std::size_t(p.string), p.fret);
        const int pc = ((pitch % 12) + 12) % 12;
        if (classes & (1u << pc)) continue;
        if (used == 6) return std::nullopt;  // seven pitch classes make none of its chords
        classes = uint16_t(classes | 1u << pc);
        six.open[used] = pitch - capo;
        node.frets[5 - used] = 0;
        used++;
    }
    return six;
}

}  // namespace

std::string chord_name(const TabTrack& tab, const Column& column, const Tuning& tuning, int capo) {
    TAB_NODE node{};
    std::fill(std::begin(node.frets), std::end(node.frets), int16_t(-1));
    node.info = INFO_NOTE;
    std::optional<Tuning> six;
    if (tuning.strings() == 6 && tuning.starts.empty()) {
        for (uint32_t i = column.first; i < column.first + column.count; i++) {
            const Placement& p = tab.placements[i];
            if (p.placed()) node.frets[5 - p.string] = p.fret;
        }
    } else {
        six = as_six_strings(tab, column, tuning, capo, node);
        if (!six) return "";
    }
    char name[8];  // the namer's longest name is four characters
    {
        CoreChordState state(six ? *six : tuning, capo);
        get_chord(&node, name);
    }
    std::string out(name);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

}  // namespace tabkit
