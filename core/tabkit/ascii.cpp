// The ASCII tab writer. A track is laid out one system at a time, so memory
// stays at one system's lines however long the track.

#include "ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "chords.h"
#include "meter.h"
#include "tuning.h"

namespace tabkit {

namespace {

constexpr std::size_t kTop = 5;      // line index of the highest string
constexpr std::size_t kMinRest = 3;  // dashes of an empty bar

// A fret as the tab shows it, with room for a '?' after it: a placement's
// fret is an int8_t, so five characters hold any.
struct Cell {
    std::array<char, 5> text{};
    std::size_t size = 0;
    void append(char c) { text[size++] = c; }
};

// By hand: this runs for every note of the track.
Cell fret_cell(int fret) {
    Cell cell;
    if (fret < 0) {
        cell.append('-');
        fret = -fret;
    }
    if (fret >= 100) cell.append(char('0' + fret / 100));
    if (fret >= 10) cell.append(char('0' + fret / 10 % 10));
    cell.append(char('0' + fret % 10));
    return cell;
}

// What one step of the tab puts on its six lines: a column, an empty stretch
// of bars, or a bar line. Cells are indexed like Tuning::open.
struct Piece {
    enum Kind { Onset, Rest, BarLine } kind = Onset;
    std::array<Cell, 6> cells;
    std::string label;  // above the piece: a chord name or a rest's bar count
    std::size_t width = 0;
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
    p.cells = {};
    std::array<bool, 6> marked{};
    for (uint32_t i = col.first; i < col.first + col.count; i++) {
        const Placement& pl = tab.placements[i];
        if (pl.placed()) {
            p.cells[std::size_t(pl.string)] = fret_cell(pl.fret);  // a later note on a string wins
            continue;
        }
        marked[pl.reason == Unplaced::BelowNeck ? 0 : kTop] = true;
    }
    for (std::size_t s = 0; s < 6; s++)
        if (marked[s]) p.cells[s].append('?');
    if (label.empty())
        p.label.clear();  // no copy: most columns start no new chord
    else
        p.label = label;
    p.width = p.label.size();
    for (const Cell& c : p.cells) p.width = std::max(p.width, c.size);
    p.width = std::max<std::size_t>(p.width, 1);
}

Piece rest_piece(uint64_t bars) {
    Piece p;
    p.kind = Piece::Rest;
    if (bars > 1) p.label = std::to_string(bars) + " bars";
    p.width = std::max(kMinRest, p.label.size());
    return p;
}

// One system being filled: six lines plus the label line above them.
class System {
  public:
    System(std::ostream& out, const AsciiOptions& o)
        : out_(out), spacing_(std::size_t(std::max(1, o.spacing))),
          width_(std::size_t(std::max(0, o.width))), names_(string_labels(o.tuning)) {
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
            above_.resize(lines_[0].size() + dashes, ' ');
            above_ += p.label;
        }
        // Each line grows by its dashes and the piece's width in one append;
        // the fret text then overwrites the dashes it stands on.
        std::size_t at = lines_[0].size() + dashes;
        std::size_t width = p.kind == Piece::BarLine ? 1 : p.width;
        for (std::size_t s = 0; s < 6; s++) {
            std::string& line = lines_[s];
            line.append(dashes + width, '-');
            if (p.kind == Piece::BarLine)
                line[at] = '|';
            else
                std::copy_n(p.cells[s].text.data(), p.cells[s].size, line.begin() + std::ptrdiff_t(at));
        }
        length_ = lines_[0].size();
        ends_with_bar_ = p.kind == Piece::BarLine;
        pieces_++;
    }

    // Writes the system, a trailing dash run when it stops inside a bar, and a blank line.
    void finish() {
        if (empty()) return;
        if (!ends_with_bar_)
            for (auto& line : lines_) line.append(spacing_, '-');
        // One write for the whole system, from a buffer kept for the next.
        text_.clear();
        if (!above_.empty()) text_.append(above_).append(1, '\n');
        for (std::size_t s = 6; s-- > 0;) text_.append(lines_[s]).append(1, '\n');
        text_.append(1, '\n');
        out_.write(text_.data(), std::streamsize(text_.size()));
    }

    bool empty() const { return pieces_ == 0; }

  private:
    std::size_t piece_width(const Piece& p) const {
        return (p.kind == Piece::Onset ? spacing_ : 0) + p.width;
    }
    void clear() {
        for (std::size_t s = 0; s < 6; s++) lines_[s].assign(names_[s]).append(1, '|');
        above_.clear();
        length_ = lines_[0].size();
        ends_with_bar_ = false;
        pieces_ = 0;
    }

    std::ostream& out_;
    std::size_t spacing_;
    std::size_t width_;
    std::array<std::string, 6> names_;
    std::array<std::string, 6> lines_;
    std::string above_;
    std::string text_;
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
