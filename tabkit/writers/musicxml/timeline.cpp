// The grid and the measures' bounds, the time signatures and the tempo marks.

#include "tabkit/writers/musicxml/timeline.h"

#include <bit>

#include "tabkit/writers/musicxml.h"

namespace tabkit::musicxml {

namespace {

constexpr int kAutoGridLimit = 48;  // 16ths, dotted 8ths, 16th triplets; finer grids turn
                                    // played note ends into needless tuplets
constexpr int kMaxDenominator = 64;
constexpr int kMaxNumerator = 64;
constexpr double kDefaultUsecPerQuarter = 500000.0;  // 120 bpm, the MIDI default

// The finest notatable grid whose step is still at least one tick of the file.
int automatic_grid(int division) {
    int best = 1;
    for (int g = 1; g <= kAutoGridLimit; ++g) {
        if (notatable_grid(g) && int64_t(g) <= 4 * int64_t(division)) best = g;
    }
    return best;
}

void check_signature(const TimeSignature& ts) {
    if (ts.numerator < 1 || ts.numerator > kMaxNumerator || ts.denominator < 1 ||
        ts.denominator > kMaxDenominator || !std::has_single_bit(unsigned(ts.denominator))) {
        throw std::runtime_error("time signature " + std::to_string(ts.numerator) + "/" +
                                 std::to_string(ts.denominator) + " at tick " +
                                 std::to_string(ts.tick) + " cannot be notated");
    }
}

}  // namespace

GridPlan music_grids(const Song& song, const std::vector<TabTrack>& tracks) {
    GridPlan plan = choose_grids(song, tracks);
    if (int64_t(plan.grid) > 4 * int64_t(song.division)) plan = {automatic_grid(song.division), {}};
    return plan;
}

Pos Timeline::at_in_beat(Tick tick) const {
    const int grid = plan_.grid_at(tick, ticks_per_whole_ / 4);
    return at(tick, uint64_t(grid), whole_ / grid);
}

SignatureChanges signature_changes(const Song& song, const Timeline& time) {
    SignatureChanges changes;
    for (const TimeSignature& ts : song.time_signatures) {
        check_signature(ts);
        changes.push_back({time.at(ts.tick), {ts.numerator, ts.denominator}});
    }
    return changes;
}

std::vector<TempoMark> tempo_marks(const Song& song, const Timeline& time) {
    std::vector<TempoMark> marks;
    if (song.tempo_map.empty() || song.tempo_map.front().tick != 0) {
        marks.push_back({0, 60e6 / kDefaultUsecPerQuarter});
    }
    for (const TempoChange& change : song.tempo_map) {
        if (change.usec_per_quarter == 0) {
            throw std::runtime_error("tempo at tick " + std::to_string(change.tick) +
                                     " has zero microseconds per quarter note");
        }
        const TempoMark mark{time.at(change.tick), 60e6 / change.usec_per_quarter};
        if (!marks.empty() && marks.back().pos == mark.pos)
            marks.pop_back();  // the later one holds
        if (marks.empty() || marks.back().bpm != mark.bpm) marks.push_back(mark);
    }
    return marks;
}

}  // namespace tabkit::musicxml
