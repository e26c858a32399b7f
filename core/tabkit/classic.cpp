// The classic placement over plain notes: the core's strings and hand are
// set for the call and put back afterwards, so a report run later in the
// same process starts as it would have.

#include "tabkit/classic.h"

#include <array>
#include <cstring>

#include "tab.h"

namespace tabkit {

namespace {

class CoreFretboard {
  public:
    explicit CoreFretboard(const ClassicOptions& o) {
        std::memcpy(saved_strings_, note_vect, sizeof note_vect);
        int octave = o.classic_strings ? 12 : 0;
        // The core counts strings from the highest.
        for (int s = 0; s < 6; ++s) note_vect[s] = int16_t(o.tuning.open[std::size_t(5 - s)] + octave + o.capo);
        fit_fret = 0;
    }
    ~CoreFretboard() {
        std::memcpy(note_vect, saved_strings_, sizeof note_vect);
        fit_fret = saved_fit_;
        last_string = saved_string_;
        last_fret = saved_fret_;
    }
    CoreFretboard(const CoreFretboard&) = delete;
    CoreFretboard& operator=(const CoreFretboard&) = delete;

  private:
    int16_t saved_strings_[6];
    int16_t saved_fit_ = fit_fret;
    int16_t saved_string_ = last_string;
    int16_t saved_fret_ = last_fret;
};

Placement unplaced(Unplaced reason) { return {-1, -1, reason}; }

void place_column(const std::vector<Note>& notes, const Column& c, std::vector<Placement>& out) {
    TAB_NODE column;
    for (int16_t& f : column.frets) f = -1;
    column.info = INFO_EMPTY;
    column.channel = -1;
    column.special = ' ';
    std::array<int64_t, 6> holder;  // the note on each of the core's strings
    holder.fill(-1);
    for (uint32_t i = c.first; i < c.first + c.count; ++i) {
        const Note& n = notes[i];
        if (!insert_note(&column, int16_t(n.pitch), ' ', int16_t(n.channel))) {
            out[i] = unplaced(n.pitch < note_vect[5] ? Unplaced::BelowNeck : Unplaced::BeyondFrets);
            continue;
        }
        auto s = std::size_t(last_string);
        if (holder[s] >= 0) out[std::size_t(holder[s])] = unplaced(Unplaced::NoFreeString);
        holder[s] = i;
        out[i] = {int8_t(5 - last_string), int8_t(last_fret), Unplaced::NoFreeString};
    }
}

}  // namespace

std::vector<Placement> place_classic(const std::vector<Note>& notes,
                                     const std::vector<Column>& columns,
                                     const ClassicOptions& options) {
    std::vector<Placement> out(notes.size(), unplaced(Unplaced::NoFreeString));
    CoreFretboard board(options);
    last_string = 3;
    last_fret = 0;
    for (const Column& c : columns) place_column(notes, c, out);
    return out;
}

}  // namespace tabkit
