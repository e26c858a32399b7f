// Times the playable placement on notes made in memory: strummed chords, a
// melody, a bass line with notes below the neck and the odd crowded column,
// about one million notes by default. No file is read, so the figure is the
// placement alone.
//
//   fingering_bench [--notes N] [--seed S] [--reps R] [--threads N] [--warmup W]
//
// --threads sets the thread budget (0, the default: one per core); the
// placements are then checked against those of one thread, and the line
// "segments" tells how the search in segments went (--warmup: the columns
// each one's search starts early).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "seeded_rng.h"
#include "tabkit/placement/fingering.h"
#include "tabkit/placement/fingering_split.h"
#include "tabkit/runtime/parallel.h"

namespace {

using tabkit::Column;
using tabkit::Note;
using tabkit::Notes;

struct Track {
    Notes notes;
    std::vector<Column> columns;
};

void add_column(Track& t, tabkit::Tick tick, const std::vector<int>& pitches) {
    t.columns.push_back(Column{uint32_t(t.notes.size()), uint32_t(pitches.size())});
    for (int p : pitches) t.notes.push_back(Note{tick, 120, uint8_t(p), 0, 90});
}

// Bars of four beats: a chord on beats 1 and 3, melody notes between them,
// and a bass note under each chord; one column in a hundred crowded.
Track generate(size_t want, uint64_t seed) {
    static const int shapes[][4] = {{0, 4, 7, 12}, {0, 3, 7, 12}, {0, 4, 7, 10}, {0, 7, 12, 16}};
    Rng rng{seed};
    Track t;
    tabkit::Tick tick = 0;
    int melody = 67;
    std::vector<int> col;
    while (t.notes.size() < want) {
        col.clear();
        int beat = int(tick / 120 % 4);
        if (rng.below(100) == 0) {
            for (int k = 0; k < 12; ++k) col.push_back(36 + rng.below(60));
        } else if (beat == 0 || beat == 2) {
            int root = 45 + rng.below(12);
            const int* shape = shapes[rng.below(4)];
            col.push_back(root - 12 +
                          (rng.below(8) == 0 ? -8 : 0));  // bass, sometimes off the neck
            for (int k = 0; k < 4; ++k) col.push_back(root + shape[k]);
            if (rng.below(2)) col.push_back(melody);
        } else {
            melody = std::clamp(melody + rng.below(7) - 3, 55, 84);
            col.push_back(melody);
        }
        add_column(t, tick, col);
        tick += 120;
    }
    return t;
}

long arg(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    size_t notes = size_t(std::max(1L, arg(argc, argv, "--notes", 1000000)));
    uint64_t seed = uint64_t(arg(argc, argv, "--seed", 1));
    long reps = std::max(1L, arg(argc, argv, "--reps", 5));
    unsigned threads = unsigned(std::max(0L, arg(argc, argv, "--threads", 0)));
    tabkit::detail::PlayableSplit split;
    split.warmup = size_t(std::max(0L, arg(argc, argv, "--warmup", long(split.warmup))));
    tabkit::detail::SplitCounts counts;
    split.counts = &counts;
    Track t = generate(notes, seed);
    tabkit::FingeringOptions options;
    options.ticks_per_quarter = 120;  // as generate() counts its beats

    tabkit::set_thread_budget(1);
    std::vector<tabkit::Placement> alone = tabkit::place_playable(t.notes, t.columns, options);
    tabkit::set_thread_budget(threads);

    double best = 1e300;
    std::vector<tabkit::Placement> placed;
    for (long r = 0; r < reps; ++r) {
        auto start = std::chrono::steady_clock::now();
        placed = tabkit::detail::place_playable(t.notes, t.columns, options, split);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].string != alone[i].string || placed[i].fret != alone[i].fret ||
            placed[i].reason != alone[i].reason) {
            std::fprintf(stderr, "note %zu placed otherwise than on one thread\n", i);
            return 1;
        }
    tabkit::PlayabilityStats st = tabkit::compute_stats(t.notes, t.columns, placed, options);
    std::printf("notes %zu  columns %zu  threads %u  best of %ld: %.3f s  (%.1f ns a note)\n",
                t.notes.size(), t.columns.size(), tabkit::thread_budget(), reps, best,
                best * 1e9 / double(t.notes.size()));
    std::printf(
        "segments %zu: guess right at entry %zu, searched again part way %zu, whole %zu%s\n",
        counts.segments, counts.met_at_entry, counts.met_later, counts.never_met,
        counts.in_order ? ", then searched in order" : "");
    std::printf("placed %llu  below neck %llu  beyond frets %llu  no free string %llu\n",
                (unsigned long long)st.placed, (unsigned long long)st.below_neck,
                (unsigned long long)st.beyond_frets, (unsigned long long)st.no_free_string);
    std::printf("wide columns %llu  mean shift %.3f  mean fret %.3f\n",
                (unsigned long long)st.wide_columns, st.mean_shift, st.mean_fret);
    return 0;
}
