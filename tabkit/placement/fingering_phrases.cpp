#include "tabkit/placement/fingering_phrases.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>

namespace tabkit::fingering {
namespace {

constexpr int kMostBoxes = kFretLimit + 1;
using Boxes = std::bitset<kMostBoxes>;  // bit h: the box from fret h holds the pitch

// A phrase's notes counted by pitch, and the box that holds most of them.
class PhraseBox {
  public:
    PhraseBox(const FingeringOptions& o, const Neck& neck)
        : span_(std::max(o.max_span, 1)), last_(std::max(0, neck.top - span_ + 1)) {
        for (int p = 0; p < kPitches; ++p)
            for (int s = 0; s < neck.strings; ++s) {
                if (!neck.holds(p, s)) continue;
                int f = neck.fret(p, s);
                int from = f == 0 ? 1 : std::max(1, f - span_ + 1);
                int to = f == 0 ? std::min(kNutFrets, last_) : std::min(f, last_);
                for (int h = from; h <= to; ++h) covers_[size_t(p)].set(size_t(h));
            }
    }

    void add(uint8_t pitch) {
        if (count_[pitch]++ == 0) pitches_.push_back(pitch);
    }

    // The box of the notes added since the last call, and a fresh start.
    int take() {
        int best = 0;
        int64_t best_worth = 0;
        for (int h = 1; h <= last_; ++h) {
            int64_t covered = 0;
            for (uint8_t p : pitches_)
                if (covers_[p][size_t(h)]) covered += count_[p];
            int64_t worth = kPhraseCover * covered - std::abs(h - kLineHeight);
            if (best == 0 || worth > best_worth) {  // ties: the lower box
                best = h;
                best_worth = worth;
            }
        }
        for (uint8_t p : pitches_) count_[p] = 0;
        pitches_.clear();
        return best;
    }

  private:
    int span_;
    int last_;  // the highest box whose frets are all on the neck
    std::array<Boxes, kPitches> covers_{};
    std::array<uint32_t, kPitches> count_{};
    std::vector<uint8_t> pitches_;  // of the phrase, each once
};

}  // namespace

std::vector<int8_t> phrase_boxes(const Notes& notes, const std::vector<Column>& columns,
                                 const FingeringOptions& options, const Neck& neck) {
    std::vector<int8_t> box(columns.size(), 0);
    if (options.ticks_per_quarter <= 0) return box;
    const Tick rest = Tick(kPhraseGapQuarters) * Tick(options.ticks_per_quarter);
    PhraseBox phrase(options, neck);
    size_t first = 0, singles = 0;
    bool started = false;
    Tick last_onset = 0;
    auto close = [&](size_t end) {
        int b = phrase.take();
        // Mostly chords: their shapes place the hand.
        if (kPhraseShareOf * singles < kPhraseLineShare * (end - first)) b = 0;
        std::fill(box.begin() + std::ptrdiff_t(first), box.begin() + std::ptrdiff_t(end),
                  int8_t(b));
    };
    for (size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        if (col.first >= notes.size() || col.count == 0) continue;
        const size_t end = std::min<size_t>(size_t(col.first) + col.count, notes.size());
        const Tick onset = notes[col.first].start;
        if (started && onset - last_onset > rest) {
            close(c);
            first = c;
            singles = 0;
        }
        started = true;
        last_onset = onset;
        singles += col.count == 1;
        for (size_t i = col.first; i < end; ++i) phrase.add(notes[i].pitch);
    }
    if (started) close(columns.size());
    return box;
}

}  // namespace tabkit::fingering
