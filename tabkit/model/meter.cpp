// Bars and seconds as cursors over the song's time signatures and tempo map.

#include "tabkit/model/meter.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace tabkit {

namespace {

bool makes_bars(const TimeSignature& ts) { return ts.numerator >= 1 && ts.denominator >= 1; }

}  // namespace

// Segments stay in order of start, which the search in bar_at relies on: a signature is appended
// only when its tick lies past the last segment's start.
Meter::Meter(const Song& song) {
    if (song.division <= 0) return;
    division_ = Tick(song.division);
    // This 4/4 segment at tick 0 means bar_at finds a segment at or before any tick.
    segments_.push_back({0, 1, TimeSignature{}});
    for (const TimeSignature& ts : song.time_signatures) {
        if (!makes_bars(ts)) continue;
        Segment& last = segments_.back();
        if (ts.tick <= last.start) {  // a later signature at the same tick wins
            last.signature = ts;
            if (segments_.size() == 1) last.signature.tick = 0;
            continue;
        }
        // bar_at sees only the segments added so far, so it numbers bars under the previous
        // signature. At division 480 in 4/4, a change at tick 2400 cuts bar 2 (from 1920) and
        // starts bar 3; a change at 1920 is itself bar 2.
        Bar cut = bar_at(ts.tick);
        uint64_t first = cut.start == ts.tick ? cut.number : cut.number + 1;
        segments_.push_back({ts.tick, first, ts});
    }
}

// Exact for any division and denominator: bars of 6/16 at division 95 do not drift.
Tick Meter::bar_offset(const Segment& s, uint64_t k) const {
    using Wide = unsigned __int128;
    // Multiplying by k before the one division keeps rounding from adding up: 6/16 at division 95
    // is 142.5 ticks a bar, so offsets run 0, 142, 285.
    Wide quarters4 = Wide(k) * Wide(s.signature.numerator) * 4 * division_;
    return Tick(quarters4 / Wide(s.signature.denominator));
}

Bar Meter::bar_at(Tick tick) const {
    assert(has_bars());
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](Tick t, const Segment& s) { return t < s.start; });
    const Segment& s = *std::prev(after);
    using Wide = unsigned __int128;
    Wide per_bar4 = Wide(s.signature.numerator) * 4 * division_;  // bar length times denominator
    // The quotient can be one low because offsets are rounded down: in that 6/16, tick 142 gives
    // 2272 / 2280 = 0, though bar 1 already starts there.
    uint64_t k = uint64_t(Wide(tick - s.start) * Wide(s.signature.denominator) / per_bar4);
    while (bar_offset(s, k + 1) <= tick - s.start) k++;  // floor of the offsets: at most one step
    Tick start = s.start + bar_offset(s, k);
    Tick end = s.start + bar_offset(s, k + 1);
    if (after != segments_.end()) end = std::min(end, after->start);
    return Bar{s.first_bar + k, start, end - start, s.signature};
}

std::vector<Bar> bars_before(const Song& song, Tick end) {
    std::vector<Bar> bars;
    Meter meter(song);
    if (!meter.has_bars()) return bars;
    for (Bar b = meter.bar_at(0); b.start < end; b = meter.next(b)) bars.push_back(b);
    return bars;
}

double TempoCursor::seconds_at(Tick tick) {
    if (song_->division <= 0) return 0;
    // tick_ is where the current tempo began, not the last tick asked for, so stepping back within
    // one tempo needs no restart.
    if (tick < tick_) *this = TempoCursor(*song_);
    const double ticks_per_usec = double(song_->division) * 1e6;
    const auto& map = song_->tempo_map;
    for (; next_ < map.size() && map[next_].tick <= tick; next_++) {
        // The stretch behind is added at the old tempo before tick_ and usec_ move on: 960 ticks
        // at division 480 and 500000 add one second.
        seconds_ += double(map[next_].tick - tick_) * usec_ / ticks_per_usec;
        tick_ = map[next_].tick;
        usec_ = map[next_].usec_per_quarter;
    }
    return seconds_ + double(tick - tick_) * usec_ / ticks_per_usec;
}

std::string bpm_text(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", bpm);
    std::string s(text);
    // The two fixed decimals guarantee a point that stops the stripping, so 120.00 becomes "120."
    // and then "120", keeping its own zero.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace tabkit
