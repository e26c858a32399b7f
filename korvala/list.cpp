// The track list. The part rule looks at what a player would: the program
// the file asks for, else whether the notes fit the neck and the hand.

#include "list.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "instruments.h"
#include "tabkit/model/gm_names.h"
#include "tabkit/model/tuning.h"

namespace korvala {

namespace {

constexpr int kDrumChannel = 9;  // as stored; channel 10 to musicians

// Sounding ranges of a standard guitar and a four-string bass, open low
// string to the 24th fret.
constexpr int kGuitarLow = 40, kGuitarHigh = 88;
constexpr int kBassLow = 28, kBassHigh = 67;

struct Facts {
    int lowest = 255, highest = -1;
    std::size_t widest = 0;  // most notes sharing one onset
    std::array<bool, 16> channels{};
};

// One pass over what may be a million notes: the running values stay in
// registers and the channels gather in a mask.
Facts facts_of(const tabkit::Track& t) {
    Facts f;
    if (t.notes.empty()) return f;
    unsigned lowest = 255, highest = 0, mask = 0;
    std::size_t run = 0, widest = 0;
    tabkit::Tick onset = t.notes.front().start;
    for (const tabkit::Note& n : t.notes) {
        lowest = std::min<unsigned>(lowest, n.pitch);
        highest = std::max<unsigned>(highest, n.pitch);
        mask |= 1u << (n.channel & 0x0F);
        run = n.start == onset ? run + 1 : 1;
        onset = n.start;
        widest = std::max(widest, run);
    }
    f.lowest = int(lowest), f.highest = int(highest), f.widest = widest;
    for (std::size_t ch = 0; ch < f.channels.size(); ++ch) f.channels[ch] = (mask >> ch & 1) != 0;
    return f;
}

std::string channel_text(const Facts& f) {
    std::string out;
    for (int ch = 0; ch < 16; ++ch)
        if (f.channels[std::size_t(ch)]) {
            if (!out.empty()) out += ',';
            out += std::to_string(ch + 1);
        }
    return out.empty() ? "-" : out;
}

std::string pitch_text(int pitch) { return tabkit::note_name(pitch); }

std::string instrument_text(const tabkit::Track& t) {
    if (t.program >= 0) return tabkit::gm_program_name(t.program);
    return t.instrument_text.empty() ? "-" : t.instrument_text;
}

std::string part_of(const tabkit::Track& t, const Facts& f) {
    if (t.notes.empty()) return "-";
    if (f.channels[kDrumChannel] && std::count(f.channels.begin(), f.channels.end(), true) == 1)
        return "drums";
    if (t.program >= 24 && t.program <= 31) return "guitar";
    if (t.program >= 32 && t.program <= 39) return "bass";
    if (f.widest <= 6 && f.lowest >= kGuitarLow && f.highest <= kGuitarHigh) return "guitar?";
    if (f.widest <= 2 && f.lowest >= kBassLow && f.highest <= kBassHigh) return "bass?";
    return "-";
}

}  // namespace

std::string part_kind(const tabkit::Track& t) { return part_of(t, facts_of(t)); }

std::vector<ListRow> list_rows(const tabkit::Song& song, const InstrumentChoice& choice,
                               bool drums) {
    std::vector<ListRow> rows;
    for (const tabkit::Track& t : song.tracks) {
        Facts f = facts_of(t);
        bool any = !t.notes.empty();
        bool drums_alone =
            f.channels[kDrumChannel] && std::count(f.channels.begin(), f.channels.end(), true) == 1;
        bool left_out = !any || (drums_alone && !drums);
        rows.push_back({t.number, t.notes.size(), channel_text(f), any ? pitch_text(f.lowest) : "-",
                        any ? pitch_text(f.highest) : "-", part_of(t, f),
                        left_out ? "-" : choice.tuning_for(t).instrument, instrument_text(t),
                        t.name.empty() ? "-" : t.name});
    }
    return rows;
}

std::vector<ListRow> list_rows(const tabkit::Song& song) {
    return list_rows(song, InstrumentChoice(Options{}), false);
}

void write_list(std::ostream& out, const tabkit::Song& song, const InstrumentChoice& choice,
                bool drums) {
    char line[512];
    std::snprintf(line, sizeof line, "%5s %8s %-12s %-7s %-7s %-8s %-11s %-26s %s\n", "track",
                  "notes", "channels", "lowest", "highest", "part", "tab", "instrument", "name");
    out << line;
    for (const ListRow& r : list_rows(song, choice, drums)) {
        std::snprintf(line, sizeof line, "%5d %8zu %-12s %-7s %-7s %-8s %-11s %-26s ", r.number,
                      r.notes, r.channels.c_str(), r.lowest.c_str(), r.highest.c_str(),
                      r.part.c_str(), r.tab.c_str(), r.instrument.c_str());
        out << line << r.name << '\n';
    }
}

}  // namespace korvala
