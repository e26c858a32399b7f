#include "tabkit/writers/musicxml/silences.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "tabkit/runtime/parallel.h"

namespace tabkit::musicxml {

namespace {

// The bar lines as MeasureStream lays them: runs of equal measures, each
// from the bar line where a signature takes effect.
class BarGrid {
  public:
    BarGrid(const SignatureChanges& changes, const Timeline& time) {
        runs_.push_back({0, time.whole(), 0});  // 4/4 until a signature says otherwise
        for (const auto& [pos, signature] : changes) {
            Run& last = runs_.back();
            const int64_t k =
                pos <= last.start ? 0 : (pos - last.start + last.length - 1) / last.length;
            const Pos length = time.whole() * signature.numerator / signature.denominator;
            if (k == 0)
                last.length = length;  // a later change before the same bar line holds
            else
                runs_.push_back({last.start + k * last.length, length, last.first + k});
        }
    }

    int64_t measure_of(Pos pos) const {
        const Run& r = *(std::upper_bound(runs_.begin(), runs_.end(), pos,
                                          [](Pos p, const Run& run) { return p < run.start; }) -
                         1);
        return r.first + (pos - r.start) / r.length;
    }

    Pos start_of(int64_t measure) const {
        const Run& r = *(std::upper_bound(runs_.begin(), runs_.end(), measure,
                                          [](int64_t m, const Run& run) { return m < run.first; }) -
                         1);
        return r.start + (measure - r.first) * r.length;
    }

  private:
    struct Run {
        Pos start;
        Pos length;
        int64_t first;  // the number of its first measure, from 0
    };
    std::vector<Run> runs_;
};

constexpr int64_t kNoMeasure = -1;
constexpr int64_t kSongEnd = std::numeric_limits<int64_t>::max();

// Measures strictly between two measures that hold an onset or a change,
// and where the sound held over from the first one ends (the song's own
// position; at most, where it is not known).
struct Quiet {
    int64_t after = kNoMeasure;
    int64_t before = kSongEnd;
    Pos sounding = 0;
};

bool long_quiet(int64_t after, int64_t before) { return before - after - 1 > kQuietMeasures; }

// Where the chord of columns [first, end) stops sounding, as ChordStream
// ends it: at its longest note, cut by the next onset.
Pos chord_end(const TabTrack& tab, const Timeline& time, size_t first, size_t end) {
    const Notes& notes = tab.track->notes;
    const auto tick_of = [&](size_t c) { return notes[tab.columns[c].first].start; };
    const Pos on = time.at(tick_of(first));
    const Pos next_on =
        end < tab.columns.size() ? time.at(tick_of(end)) : std::numeric_limits<Pos>::max();
    Pos sound = on + time.step_at(tick_of(first));
    for (size_t k = first; k < end; ++k) {
        const Tick next =
            k + 1 < tab.columns.size() ? tick_of(k + 1) : std::numeric_limits<Tick>::max();
        const Column& c = tab.columns[k];
        for (uint32_t i = c.first; i < c.first + c.count; ++i)
            sound = std::max(sound, time.at(std::min(notes[i].start + notes[i].length, next)));
    }
    return std::min(sound, next_on);
}

// The track's long silences, in order, from the measures its onsets fall in.
std::vector<Quiet> track_silences(const TabTrack& tab, const Timeline& time, const BarGrid& bars) {
    const Notes& notes = tab.track->notes;
    std::vector<Quiet> quiet;
    int64_t last = kNoMeasure;
    size_t group = 0;  // the first column of the last onset
    Pos group_on = -1;
    for (size_t k = 0; k < tab.columns.size(); ++k) {
        const Pos on = time.at(notes[tab.columns[k].first].start);
        const int64_t m = bars.measure_of(on);
        if (m < last) {
            // Columns out of order (rare): only where the onsets fall, and
            // no measure known to be empty.
            std::vector<int64_t> busy;
            for (const Column& c : tab.columns)
                busy.push_back(bars.measure_of(time.at(notes[c.first].start)));
            std::sort(busy.begin(), busy.end());
            quiet.clear();
            last = kNoMeasure;
            for (int64_t b : busy) {
                if (long_quiet(last, b))
                    quiet.push_back({last, b, std::numeric_limits<Pos>::max()});
                last = b;
            }
            quiet.push_back({last, kSongEnd, std::numeric_limits<Pos>::max()});
            return quiet;
        }
        if (long_quiet(last, m))
            quiet.push_back({last, m, last == kNoMeasure ? 0 : chord_end(tab, time, group, k)});
        if (on != group_on) {
            group = k;
            group_on = on;
        }
        last = m;
    }
    quiet.push_back({last, kSongEnd, chord_end(tab, time, group, tab.columns.size())});
    return quiet;
}

std::vector<Quiet> intersect(const std::vector<Quiet>& a, const std::vector<Quiet>& b) {
    std::vector<Quiet> out;
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const Quiet both{std::max(a[i].after, b[j].after), std::min(a[i].before, b[j].before),
                         std::max(a[i].sounding, b[j].sounding)};
        if (long_quiet(both.after, both.before)) out.push_back(both);
        if (a[i].before < b[j].before)
            ++i;
        else
            ++j;
    }
    return out;
}

}  // namespace

Silences long_silences(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time,
                       const TrackKeys& keys) {
    if (tracks.empty()) return {};
    const SignatureChanges changes = signature_changes(song, time);
    const BarGrid bars(changes, time);
    std::vector<std::vector<Quiet>> each(tracks.size());
    parallel_for(tracks.size(), [&](size_t t) {
        if (!tracks[t].columns.empty())
            each[t] = track_silences(tracks[t], time, bars);
        else
            each[t] = {Quiet{}};
    });
    std::vector<Quiet> quiet = each[0];
    for (size_t t = 1; t < tracks.size(); ++t) quiet = intersect(quiet, each[t]);
    if (quiet.empty()) return {};

    // Tempo, time and key changes and markers break a silence, so none is
    // left out.
    std::vector<int64_t> marks;
    for (const auto& change : changes) marks.push_back(bars.measure_of(change.first));
    for (const TempoMark& t : tempo_marks(song, time)) marks.push_back(bars.measure_of(t.pos));
    for (const KeySignature& k : song.key_signatures)
        marks.push_back(bars.measure_of(time.at(k.tick)));
    for (const std::vector<KeySignature>& track : keys)
        for (const KeySignature& k : track) marks.push_back(bars.measure_of(time.at(k.tick)));
    for (const TimedText& t : song.markers) marks.push_back(bars.measure_of(time.at(t.tick)));
    std::sort(marks.begin(), marks.end());
    std::vector<Quiet> split;
    for (Quiet q : quiet) {
        for (auto m = std::upper_bound(marks.begin(), marks.end(), q.after);
             m != marks.end() && *m < q.before; ++m) {
            if (long_quiet(q.after, *m)) split.push_back({q.after, *m, q.sounding});
            q.after = *m;
        }
        if (long_quiet(q.after, q.before)) split.push_back(q);
    }

    Silences out;
    for (const Quiet& q : split) {
        const int64_t first = q.after + 1 + kQuietMeasures;  // the first measure left out
        const Pos from = bars.start_of(first);
        if (q.before != kSongEnd) {
            out.skips.push_back({from, bars.start_of(q.before), uint64_t(q.before - first), 0});
        } else if (q.sounding > from) {
            out.skips.push_back({from, std::numeric_limits<Pos>::max(),
                                 uint64_t(bars.measure_of(q.sounding - 1) + 1 - first), 0});
        } else {
            continue;  // the song ends before: nothing is left out
        }
        const int64_t empty = q.sounding <= bars.start_of(q.after + 1)
                                  ? q.after + 1
                                  : bars.measure_of(q.sounding - 1) + 1;
        // The line goes with the rest: in its last measure it would split it.
        const bool rest = first - empty >= 2;
        if (rest) out.rests.push_back({bars.start_of(empty), uint64_t(first - empty)});
        out.lines.push_back({bars.start_of(rest ? empty : first - 1), out.skips.back().measures});
    }
    return out;
}

Pos pickup_start(const Song& song, const std::vector<TabTrack>& tracks, const Timeline& time) {
    std::optional<Pos> first;
    for (const TabTrack& tab : tracks) {
        if (tab.columns.empty()) continue;
        const Pos on = time.at(tab.track->notes[tab.columns.front().first].start);
        first = first ? std::min(*first, on) : on;
    }
    if (!first) return 0;
    const SignatureChanges changes = signature_changes(song, time);
    const Measure m = MeasureStream(changes, time, *first + 1).next();
    const Pos beat = beat_length(m, time.whole());
    const Pos from = *first / beat * beat;
    return 2 * from >= m.length && *first < m.length ? from : 0;
}

}  // namespace tabkit::musicxml
