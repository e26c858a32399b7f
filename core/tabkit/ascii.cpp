// The ASCII tab writer. A track is laid out one system at a time, so memory
// stays at one system's lines however long the track.

#include "ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "chords.h"
#include "meter.h"
#include "tuning.h"

namespace tabkit {

namespace {

constexpr std::size_t kTop = 5;      // line index of the highest string
constexpr std::size_t kMinRest = 3;  // dashes of an empty bar

// A cell holds a fret as the tab shows it, with room for a '?' after it (a
// placement's fret is an int8_t, so five characters hold any), and dashes
// past its text: a system copies the whole cell, which the next piece then
// overwrites where the cell is narrower.
constexpr std::size_t kCell = 8;
using CellText = std::array<char, kCell>;
constexpr CellText kDashCell = {'-', '-', '-', '-', '-', '-', '-', '-'};

// What one step of the tab puts on its six lines: a column, an empty stretch
// of bars, or a bar line. Cells are indexed like Tuning::open.
struct Piece {
    enum Kind { Onset, Rest, BarLine } kind = Onset;
    std::array<CellText, 6> text = {kDashCell, kDashCell, kDashCell, kDashCell, kDashCell, kDashCell};
    std::array<uint8_t, 6> size{};
    std::string label;  // above the piece: a chord name or a rest's bar count
    std::size_t width = 0;

    // By hand: this runs for every note of the track.
    void set_fret(std::size_t s, int fret) {
        CellText& cell = text[s];
        cell = kDashCell;
        std::size_t n = 0;
        if (fret < 0) {
            cell[n++] = '-';
            fret = -fret;
        }
        if (fret >= 100) cell[n++] = char('0' + fret / 100);
        if (fret >= 10) cell[n++] = char('0' + fret / 10 % 10);
        cell[n++] = char('0' + fret % 10);
        size[s] = uint8_t(n);
    }
    void mark(std::size_t s) { text[s][size[s]++] = '?'; }
};

const Piece kBarLine = [] {
    Piece p;
    p.kind = Piece::BarLine;
    return p;
}();

// Control characters from a file would break the lines apart.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

std::string bpm_text(uint32_t usec_per_quarter) {
    if (usec_per_quarter == 0) return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 60e6 / usec_per_quarter);
    std::string s(text);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

uint32_t tempo_at_start(const Song& song) {
    if (!song.tempo_map.empty() && song.tempo_map.front().tick == 0)
        return song.tempo_map.front().usec_per_quarter;
    return TempoChange{}.usec_per_quarter;
}

void write_header(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o) {
    out << printable(song.title.empty() ? song.file_name : song.title) << '\n';
    out << "Track " << tab.track->number;
    if (!tab.track->name.empty()) out << ": " << printable(tab.track->name);
    out << '\n';
    out << "Tuning: " << o.tuning.name << " (" << tuning_notes(o.tuning) << ")\n";
    if (o.capo > 0) out << "Capo: fret " << o.capo << " (frets counted from the capo)\n";
    out << "Tempo: " << bpm_text(tempo_at_start(song)) << " bpm";
    Meter meter(song);
    if (meter.has_bars()) {
        const TimeSignature& ts = meter.bar_at(0).signature;
        out << ", time " << ts.numerator << '/' << ts.denominator;
    }
    out << "\n\n";
}

// Frets as placed, left-aligned; a note the placement could not put on the
// neck adds '?' to the lowest line when it lies below it, else to the top line.
// Fills p, which the caller reuses from column to column.
void set_onset_piece(Piece& p, const TabTrack& tab, const Column& col, const std::string& label) {
    p.text.fill(kDashCell);
    p.size = {};
    std::array<bool, 6> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            p.set_fret(std::size_t(pl.string), pl.fret);  // a later note on a string wins
            continue;
        }
        marked[pl.reason == Unplaced::BelowNeck ? 0 : kTop] = true;
    }
    for (std::size_t s = 0; s < 6; s++)
        if (marked[s]) p.mark(s);
    if (label.empty())
        p.label.clear();  // no copy: most columns start no new chord
    else
        p.label = label;
    p.width = p.label.size();
    for (uint8_t n : p.size) p.width = std::max<std::size_t>(p.width, n);
    p.width = std::max<std::size_t>(p.width, 1);
}

Piece rest_piece(uint64_t bars) {
    Piece p;
    p.kind = Piece::Rest;
    if (bars > 1) p.label = std::to_string(bars) + " bars";
    p.width = std::max(kMinRest, p.label.size());
    return p;
}

// Rows are written past their end by up to this much: a piece's dashes and
// cells are copied in blocks of fixed size.
constexpr std::size_t kSlack = 16;
constexpr std::array<char, kSlack> kDashes = {'-', '-', '-', '-', '-', '-', '-', '-',
                                              '-', '-', '-', '-', '-', '-', '-', '-'};

void fill_dashes(char* at, std::size_t n) {
    if (n <= kSlack)
        std::memcpy(at, kDashes.data(), kSlack);
    else
        std::memset(at, '-', n);
}

// One system being filled: six lines plus the label line above them. The
// six lines are rows of one buffer, all as long as each other.
class System {
  public:
    System(std::ostream& out, const AsciiOptions& o)
        : out_(out), spacing_(std::size_t(std::max(1, o.spacing))),
          width_(std::size_t(std::max(0, o.width))), names_(string_labels(o.tuning)) {
        stride_ = std::max(width_, names_[0].size() + 1) + 4 * kSlack;
        rows_.resize(6 * stride_);
        clear();
    }

    // Adds a piece; an onset or a rest starts a new system when it and a bar
    // line after it would not fit, unless the system holds nothing yet.
    void add(const Piece& p) {
        // A bar line was reserved by the piece before it and never starts a system.
        std::size_t need = p.kind == Piece::BarLine ? 0 : piece_width(p) + spacing_ + 1;
        if (length_ + need > width_ && !empty()) {
            finish();
            clear();
        }
        std::size_t dashes = p.kind == Piece::Onset || p.kind == Piece::BarLine ? spacing_ : 0;
        if (!p.label.empty()) {
            above_.resize(length_ + dashes, ' ');
            above_ += p.label;
        }
        // Each row gets its dashes and the piece's width of dashes, then the
        // cell over the dashes it stands on.
        std::size_t at = length_ + dashes;
        std::size_t width = p.kind == Piece::BarLine ? 1 : p.width;
        make_room(at + std::max(width, kCell));
        for (std::size_t s = 0; s < 6; s++) {
            char* row = this->row(s);
            fill_dashes(row + length_, dashes + width);
            std::memcpy(row + at, p.text[s].data(), kCell);
            if (p.kind == Piece::BarLine) row[at] = '|';
        }
        length_ = at + width;
        ends_with_bar_ = p.kind == Piece::BarLine;
        pieces_++;
    }

    // Writes the system, a trailing dash run when it stops inside a bar, and a blank line.
    void finish() {
        if (empty()) return;
        if (!ends_with_bar_) {
            make_room(length_ + spacing_);
            for (std::size_t s = 0; s < 6; s++) fill_dashes(row(s) + length_, spacing_);
            length_ += spacing_;
        }
        if (!above_.empty()) above_.append(1, '\n');
        out_.write(above_.data(), std::streamsize(above_.size()));
        for (std::size_t s = 6; s-- > 0;) {
            row(s)[length_] = '\n';
            out_.write(row(s), std::streamsize(length_ + 1));
        }
        out_.put('\n');
    }

    bool empty() const { return pieces_ == 0; }

  private:
    std::size_t piece_width(const Piece& p) const {
        return (p.kind == Piece::Onset ? spacing_ : 0) + p.width;
    }
    char* row(std::size_t s) { return rows_.data() + s * stride_; }

    // Keeps room for rows of length n and the slack written past them.
    void make_room(std::size_t n) {
        if (n + kSlack <= stride_) return;
        std::size_t stride = std::max(2 * stride_, n + kSlack);
        std::vector<char> bigger(6 * stride);
        for (std::size_t s = 0; s < 6; s++)
            std::memcpy(bigger.data() + s * stride, row(s), length_);
        rows_ = std::move(bigger);
        stride_ = stride;
    }
    void clear() {
        length_ = names_[0].size() + 1;
        make_room(length_);
        for (std::size_t s = 0; s < 6; s++) {
            std::memcpy(row(s), names_[s].data(), names_[s].size());
            row(s)[names_[s].size()] = '|';
        }
        above_.clear();
        ends_with_bar_ = false;
        pieces_ = 0;
    }

    std::ostream& out_;
    std::size_t spacing_;
    std::size_t width_;
    std::array<std::string, 6> names_;
    std::vector<char> rows_;
    std::size_t stride_ = 0;
    std::string above_;
    std::size_t length_ = 0;
    bool ends_with_bar_ = false;
    std::size_t pieces_ = 0;
};

struct Counts {
    uint64_t notes = 0;
    std::array<uint64_t, 3> unplaced{};  // by Unplaced
};

void write_systems(std::ostream& out, const Song& song, const TabTrack& tab, const AsciiOptions& o,
                   Counts& counts) {
    System system(out, o);
    Meter meter(song);
    BarCursor bars(meter);
    uint64_t bar = 1;  // the bar the tab has reached
    std::string last_chord, chord;
    const std::string no_label;
    Piece onset;
    for (const Column& col : tab.columns) {
        Tick tick = tab.track->notes[col.first].start;
        if (meter.has_bars()) {
            uint64_t at = bars.at(tick).number;
            // Bars with no onset are drawn once as a rest, however many they are.
            uint64_t empty_bars = at <= bar ? 0 : system.empty() ? at - bar : at - bar - 1;
            if (at > bar && !system.empty()) system.add(kBarLine);
            if (empty_bars > 0) {
                system.add(rest_piece(empty_bars));
                system.add(kBarLine);
            }
            bar = std::max(bar, at);
        }
        if (o.chord_names) chord = chord_name(tab, col, o.tuning, o.capo);
        set_onset_piece(onset, tab, col, chord != last_chord ? chord : no_label);
        system.add(onset);
        if (o.chord_names) last_chord = chord;
        for (uint32_t i = col.first; i < col.first + col.count; i++) {
            counts.notes++;
            if (!tab.placements[i].placed()) counts.unplaced[std::size_t(tab.placements[i].reason)]++;
        }
    }
    if (!system.empty()) system.add(kBarLine);
    system.finish();
}

void write_closing(std::ostream& out, const Counts& c) {
    static constexpr const char* kReason[3] = {"below the neck (? on the lowest line)",
                                               "beyond the frets (? on the top line)",
                                               "with no free string (? on the top line)"};
    uint64_t unplaced = c.unplaced[0] + c.unplaced[1] + c.unplaced[2];
    out << c.notes << (c.notes == 1 ? " note" : " notes");
    if (unplaced == 0) {
        out << (c.notes == 0 ? ".\n" : ", all placed.\n");
        return;
    }
    out << ", " << unplaced << " not placed:";
    const char* sep = " ";
    for (std::size_t r = 0; r < 3; r++) {
        if (c.unplaced[r] == 0) continue;
        out << sep << c.unplaced[r] << ' ' << kReason[r];
        sep = ", ";
    }
    out << ".\n";
}

}  // namespace

void write_ascii(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                 const AsciiOptions& options) {
    for (std::size_t t = 0; t < tabs.size(); t++) {
        if (t > 0) out << '\n';
        write_header(out, song, tabs[t], options);
        Counts counts;
        write_systems(out, song, tabs[t], options, counts);
        write_closing(out, counts);
        if (options.track_footer) out << options.track_footer(tabs[t]);
    }
}

}  // namespace tabkit
