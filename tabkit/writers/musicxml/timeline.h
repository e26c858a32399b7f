// How the song's ticks map onto MusicXML's divisions and measures: the
// grid, the time signatures and tempo marks as positions, the measures one
// at a time.

#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tabkit/model/quantise.h"
#include "tabkit/model/song.h"

namespace tabkit::musicxml {

using Pos = int64_t;  // MusicXML divisions from the start of the song

constexpr int kMaxGrid = 192;  // 3 * 64: a 128th-note triplet, the shortest value

// The grids the music's onsets fit, unless their steps would be finer than
// the file's ticks.
GridPlan music_grids(const Song& song, const std::vector<TabTrack>& tracks);

// Spelled out: std::has_single_bit becomes a library call without the
// popcount instruction, and every boundary of every measure asks.
inline bool dyadic(Pos offset, Pos whole) {
    const uint64_t denominator = uint64_t(whole / std::gcd(offset, whole));
    return denominator != 0 && (denominator & (denominator - 1)) == 0;
}

struct Signature {
    int numerator = 4;
    int denominator = 4;
    bool operator==(const Signature&) const = default;
};

struct Measure {
    Pos start = 0;
    Pos length = 0;
    Signature signature;
    bool shows_signature = false;
    Pos from = 0;  // where its written part starts: after start in a pickup
    Pos written() const { return start + length - from; }
};

struct TempoMark {
    Pos pos = 0;
    double bpm = 0;
};

// How the song's ticks map onto MusicXML divisions.
class Timeline {
  public:
    Timeline(const Song& song, GridPlan plan)
        : grid_(plan.grid), ticks_per_whole_(4 * uint64_t(song.division)), plan_(std::move(plan)) {
        // Divisions of every grid's whole note, so the chosen grid does not
        // change the document's scale.
        Pos whole = std::lcm(Pos(grid_), Pos(kUnitsPerWhole));
        for (const TimeSignature& ts : song.time_signatures)
            whole = std::lcm(whole, Pos(ts.denominator));
        whole_ = whole;
        step_ = whole_ / grid_;
        max_wholes_ = uint64_t(std::numeric_limits<Pos>::max() / whole_ / 2);
        narrow_ = ticks_per_whole_ * kMaxGrid <= std::numeric_limits<uint32_t>::max();
    }
    Pos whole() const { return whole_; }
    // The step of the grid of the tick's beat.
    Pos step_at(Tick tick) const {
        return plan_.triplets.empty() ? step_ : whole_ / plan_.grid_at(tick, ticks_per_whole_ / 4);
    }

    // Rounded to the nearest step of the grid of the tick's beat.
    Pos at(Tick tick) const {
        return plan_.triplets.empty() ? at(tick, uint64_t(grid_), step_) : at_in_beat(tick);
    }
    // Without forming tick * grid. In 32 bits where the values fit: the
    // divisions are much of a note's cost.
    Pos at(Tick tick, uint64_t grid, Pos step) const {
        uint64_t wholes = 0;
        uint64_t steps_in = 0;
        if (narrow_ && tick <= std::numeric_limits<uint32_t>::max()) {
            const uint32_t per_whole = uint32_t(ticks_per_whole_);
            const uint32_t rest = uint32_t(tick) % per_whole;
            wholes = uint32_t(tick) / per_whole;
            steps_in = (rest * uint32_t(grid) + per_whole / 2) / per_whole;
        } else {
            const uint64_t rest = tick % ticks_per_whole_;
            wholes = tick / ticks_per_whole_;
            steps_in = (rest * grid + ticks_per_whole_ / 2) / ticks_per_whole_;
        }
        if (wholes > max_wholes_) {
            throw std::runtime_error("tick " + std::to_string(tick) +
                                     " lies too far into the song to write");
        }
        const Pos pos = Pos(wholes * grid + steps_in) * step;
        return skips_.empty() ? pos : skipped(pos);
    }

    // Stretches of whole measures left out of the score, in order, as the
    // song's own positions: [from, to), `measures` of them.
    struct Skip {
        Pos from = 0;
        Pos to = 0;
        uint64_t measures = 0;
        Pos before = 0;  // the length of the skips before this one
    };
    void skip(std::vector<Skip> skips) {
        Pos before = 0;
        for (Skip& k : skips) {
            k.before = before;
            before += k.to - k.from;
        }
        skips_ = std::move(skips);
    }
    // Where the score leaves measures out: its multi-measure rests and the
    // lines saying how many measures are left out, each by where it starts
    // in the score and a count of measures.
    using Marks = std::vector<std::pair<Pos, uint64_t>>;
    void mark_silences(Marks rests, Marks lines) {
        rests_ = std::move(rests);
        lines_ = std::move(lines);
    }
    const Marks& rests() const { return rests_; }
    const Marks& lines() const { return lines_; }

    // A position of the song's own in the score.
    Pos squeezed(Pos pos) const { return skips_.empty() ? pos : skipped(pos); }

    // Where the score starts: after 0 where the first measure is a pickup.
    void start_at(Pos from) { from_ = from; }
    Pos from() const { return from_; }

  private:
    Pos at_in_beat(Tick tick) const;  // out of line: most songs have no triplet beats

    // A position inside a skip is its start: only note ends fall there,
    // cut short where the measures are left out.
    Pos skipped(Pos pos) const {
        auto after = std::upper_bound(skips_.begin(), skips_.end(), pos,
                                      [](Pos p, const Skip& k) { return p < k.from; });
        if (after == skips_.begin()) return pos;
        const Skip& k = *(after - 1);
        return pos < k.to ? k.from - k.before : pos - k.before - (k.to - k.from);
    }

    int grid_;
    uint64_t ticks_per_whole_;
    Pos whole_ = 0;
    Pos step_ = 0;
    uint64_t max_wholes_ = 0;
    bool narrow_ = false;
    Pos from_ = 0;
    GridPlan plan_;
    std::vector<Skip> skips_;
    Marks rests_, lines_;
};

using SignatureChanges = std::vector<std::pair<Pos, Signature>>;

// The song's time signatures as positions; throws for one MusicXML cannot notate.
SignatureChanges signature_changes(const Song& song, const Timeline& time);

// The measures from the start of the song to its end, one at a time, so
// every part lays them out again instead of keeping a list as long as the
// song. A signature that starts inside a measure takes effect at the next
// bar line, so every measure stays complete.
class MeasureStream {
  public:
    MeasureStream(const SignatureChanges& changes, const Timeline& time, Pos song_end)
        : changes_(changes), time_(time), song_end_(song_end) {}

    bool done() const { return count_ > 0 && pos_ >= song_end_; }
    size_t count() const { return count_; }  // measures given so far
    Pos start() const { return pos_; }       // where the next measure starts

    Measure next() {
        const Signature previous = current_;
        while (next_change_ < changes_.size() && changes_[next_change_].first <= pos_) {
            current_ = changes_[next_change_++].second;
        }
        const Pos length = time_.whole() * current_.numerator / current_.denominator;
        const Measure m{pos_, length, current_, count_ == 0 || !(previous == current_),
                        count_ == 0 ? std::clamp(time_.from(), pos_, pos_ + length) : pos_};
        pos_ += length;
        ++count_;
        return m;
    }

  private:
    const SignatureChanges& changes_;
    const Timeline& time_;
    Pos song_end_;
    Pos pos_ = 0;
    size_t count_ = 0;
    size_t next_change_ = 0;
    Signature current_;
};

// The tempo at the start and at each change; throws for a tempo of zero.
std::vector<TempoMark> tempo_marks(const Song& song, const Timeline& time);

// The beats a triplet may fill: quarters, or the signature's unit where the
// measure is not a whole number of quarters (5/8, 7/16).
inline Pos beat_length(const Measure& m, Pos whole) {
    return m.length % (whole / 4) == 0 ? whole / 4 : whole / m.signature.denominator;
}

}  // namespace tabkit::musicxml
