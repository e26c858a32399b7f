// A long track's search in segments, on several threads, with the placements
// of the search in order (docs/fingering.md, "Long tracks on several threads").

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <span>

#include "tabkit/placement/fingering_phrases.h"
#include "tabkit/placement/fingering_search.h"
#include "tabkit/placement/guess_repair.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit::fingering {
namespace {

// ---- Long tracks: the same search in segments, on several threads ----------
//
// Each segment's columns are searched from a guess of the states before them
// (detail::guess_segment): those a search started `warmup` columns earlier
// reaches. Then, segment after segment, the true states leaving one are
// compared with the guess the next one started from (detail::repair_segment).
// Once the true states of a column are the guessed ones raised by one
// constant, every later state, back pointer and tie of the guessed search is
// the true one (see Stepper), so only the columns before that one are
// searched again, and a segment the guess never meets is searched again
// whole.

// The back pointer and shape of every state, column after column: what the
// trace back needs. Kept in blocks of one size, so a long trail is never
// copied as it grows and the blocks one track frees serve the next.
class Trail {
  public:
    static constexpr int kBackBits = 11;  // a column holds at most 8 shapes of 128 hands

    void add(const std::vector<State>& states) {
        for (const State& s : states) {
            assert(s.back < (1u << kBackBits) && s.shape < kShapesPerColumn);
            if (size_ == blocks_.size() << kBlockBits)
                // Left unset: every slot is written before it is read (the page's
                // library lacks make_unique_for_overwrite).
                blocks_.push_back(
                    std::unique_ptr<uint16_t[]>(new uint16_t[size_t(1) << kBlockBits]));
            blocks_[size_ >> kBlockBits][size_ & kBlockMask] =
                uint16_t(s.back | unsigned(s.shape) << kBackBits);
            ++size_;
        }
        offset_.push_back(uint32_t(size_));
    }
    void reserve(size_t columns) { offset_.reserve(columns + 1); }
    size_t columns() const { return offset_.size() - 1; }
    uint32_t states(size_t c) const { return offset_[c + 1] - offset_[c]; }
    uint32_t back(size_t c, uint32_t i) const {
        return link(offset_[c] + i) & ((1u << kBackBits) - 1);
    }
    uint8_t shape(size_t c, uint32_t i) const { return uint8_t(link(offset_[c] + i) >> kBackBits); }

  private:
    static constexpr int kBlockBits = 15;  // 64 KiB a block
    static constexpr size_t kBlockMask = (size_t(1) << kBlockBits) - 1;
    uint16_t link(size_t at) const { return blocks_[at >> kBlockBits][at & kBlockMask]; }

    std::vector<uint32_t> offset_{0};
    std::vector<std::unique_ptr<uint16_t[]>> blocks_;
    size_t size_ = 0;
};

struct Segment {
    size_t first = 0, end = 0;  // its columns
    // The states of column first - 1 guessed, and of end - 1 (after the
    // repair, as good as the true ones).
    detail::Guessed<std::vector<State>> guess;
    Trail guessed;  // columns first.. end - 1, searched from the guess
    Trail fixed;    // columns first.. searched again from the true states
    const Trail& trail(size_t c) const { return c < first + fixed.columns() ? fixed : guessed; }
    // Set by trace_settled: columns first.. settled - 1 are on the track's
    // path whichever state it leaves by, entering by state `enter` of the
    // column before; unknown when the paths do not meet within the segment.
    size_t settled = 0;
    uint32_t enter = 0;
    bool enter_known = false;
};

// What a thread needs to search columns; the caches stay warm from one
// segment to the next on the same worker.
struct Worker {
    Worker(const Notes& notes, const FingeringOptions& o, const std::vector<int8_t>& boxes)
        : notes_(notes), boxes_(boxes), prep(notes, o), step(o) {}
    // Column c of cols.
    void step_to(const std::vector<Column>& cols, size_t c) {
        const Column column = cols[c];
        Ringing ringing = ringing_at(notes_, prev_kept, prev_shapes, notes_[column.first].start);
        prep.prepare(column, kept, shapes, nullptr);
        step.advance(prev, ringing, shapes, boxes_[c], cur);
        std::swap(prev, cur);
        prev_kept = kept;
        prev_shapes = shapes;
    }
    // The search starts from `states`, those of the column before `column`,
    // or from the track's start when there is none.
    void start(const std::vector<State>& states, const std::vector<Column>& cols, size_t column) {
        prev = states;
        if (column == 0) {
            prev_kept = Kept{};
            prev_shapes = ShapeList{};
            prev_shapes.count = 1;
        } else {
            prep.prepare(cols[column - 1], prev_kept, prev_shapes, nullptr);
        }
    }
    const Notes& notes_;
    const std::vector<int8_t>& boxes_;  // per column, its phrase box
    ColumnPrep prep;
    Stepper step;
    Kept kept, prev_kept;
    ShapeList shapes, prev_shapes;
    std::vector<State> prev, cur;  // the states of the last column searched, and scratch
};

// Workers handed out to the tasks of parallel_for, at most one per thread.
class Workers {
  public:
    Workers(const Notes& notes, const FingeringOptions& o, const std::vector<int8_t>& boxes)
        : notes_(notes), options_(o), boxes_(boxes) {}
    std::unique_ptr<Worker> take() {
        std::lock_guard<std::mutex> hold(lock_);
        if (free_.empty()) return std::make_unique<Worker>(notes_, options_, boxes_);
        std::unique_ptr<Worker> w = std::move(free_.back());
        free_.pop_back();
        return w;
    }
    void give(std::unique_ptr<Worker> w) {
        std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(w));
    }

  private:
    const Notes& notes_;
    const FingeringOptions& options_;
    const std::vector<int8_t>& boxes_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Worker>> free_;
};

class Lease {
  public:
    explicit Lease(Workers& pool) : pool_(pool), worker_(pool.take()) {}
    ~Lease() { pool_.give(std::move(worker_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Worker* operator->() const { return worker_.get(); }
    Worker& operator*() const { return *worker_; }

  private:
    Workers& pool_;
    std::unique_ptr<Worker> worker_;
};

// Whether the true states of a column are the guessed ones with every cost
// raised by one constant: the same count, hands, shapes and top notes. Only
// differences of costs matter from there on, so the guessed exit serves as
// the true one too.
bool meets(const std::vector<State>& truth, std::span<const State> guess) {
    const size_t n = guess.size();
    if (truth.size() != n || n == 0) return false;
    int64_t by = truth[0].cost - guess[0].cost;
    for (size_t i = 0; i < n; ++i)
        if (truth[i].hand != guess[i].hand || truth[i].top != guess[i].top ||
            truth[i].top_fret != guess[i].top_fret || truth[i].shape != guess[i].shape ||
            truth[i].cost - guess[i].cost != by)
            return false;
    return true;
}

// A segment's search for detail::guess_segment and repair_segment, its
// columns' trails kept for the trace back.
class SegmentRun {
  public:
    SegmentRun(Segment& seg, const std::vector<Column>& cols, Worker& w)
        : seg_(seg), cols_(cols), w_(w) {}
    void start_guess() { w_.start(std::vector<State>(1, State{}), cols_, 0); }
    void start(const std::vector<State>& truth, size_t column) { w_.start(truth, cols_, column); }
    void walk(size_t c) { w_.step_to(cols_, c); }
    void place(size_t c) {
        w_.step_to(cols_, c);
        seg_.guessed.add(w_.prev);
    }
    void place_again(size_t c) {
        w_.step_to(cols_, c);
        seg_.fixed.add(w_.prev);
    }
    const std::vector<State>& state() const { return w_.prev; }
    static bool same(const std::vector<State>& truth, std::span<const State> guess) {
        return meets(truth, guess);
    }

  private:
    Segment& seg_;
    const std::vector<Column>& cols_;
    Worker& w_;
};

// Out of line: inlined into parallel_for's task, the loop takes 0.3% more
// instructions on a long track.
[[gnu::noinline]] void search_guessed(Segment& seg, const std::vector<Column>& cols, size_t warmup,
                                      Worker& w) {
    SegmentRun run(seg, cols, w);
    detail::guess_segment(run, seg.first, seg.end, warmup, seg.guess);
}

// The one-thread search forces a decision only when the paths to some column
// stay apart for kMaxPending columns back; the search in segments does not,
// so such a track is searched on one thread. The paths to a later column
// meet no later than those to an earlier one, so looking every kDepthStride
// columns for paths apart for kMaxPending - kDepthStride columns covers the
// columns up to the next look.
constexpr size_t kDepthStride = 256;
static_assert(kDepthStride < kMaxPending);

const Trail& trail_at(const std::vector<Segment>& segs, size_t len, size_t c, size_t& r) {
    const Segment& seg = segs[c / len];
    r = c - seg.first;
    return seg.trail(c);
}

// Follows the paths back from every state of column c at once, one column at
// a time, merging those that meet.
void step_back(const Trail& trail, size_t r, std::vector<uint32_t>& live) {
    for (uint32_t& i : live) i = trail.back(r, i);
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
}

void all_states(const Trail& trail, size_t r, std::vector<uint32_t>& live) {
    live.resize(trail.states(r));
    for (uint32_t i = 0; i < live.size(); ++i) live[i] = i;
}

bool paths_long_apart(const std::vector<Segment>& segs, size_t len, size_t t,
                      std::vector<uint32_t>& live) {
    size_t r = 0;
    const Trail& last = trail_at(segs, len, t, r);
    all_states(last, r, live);
    for (size_t c = t; live.size() > 1; --c) {  // column 0's paths all start at the track's start
        if (t - c >= kMaxPending - kDepthStride) return true;
        const Trail& trail = trail_at(segs, len, c, r);
        step_back(trail, r, live);
    }
    return false;
}

// Once the paths from every state of the segment's last column have met, the
// way back from there is the same whichever state the track's path leaves
// by: traces it into choice, and sets seg.settled and seg.enter.
void trace_settled(Segment& seg, std::vector<uint8_t>& choice, std::vector<uint32_t>& live) {
    seg.settled = seg.first;
    all_states(seg.trail(seg.end - 1), seg.end - 1 - seg.first, live);
    for (size_t c = seg.end; c-- > seg.first;) {
        step_back(seg.trail(c), c - seg.first, live);
        if (live.size() > 1) continue;
        uint32_t index = live[0];  // of column c - 1
        for (size_t k = c; k-- > seg.first;) {
            choice[k] = seg.trail(k).shape(k - seg.first, index);
            index = seg.trail(k).back(k - seg.first, index);
        }
        seg.settled = c;
        seg.enter = index;
        seg.enter_known = true;
        return;
    }
}

// The columns to the settled part: traced from `index`, a state of the
// segment's last column. Returns the state of column first - 1 the path
// enters by.
uint32_t trace_rest(const Segment& seg, uint32_t index, std::vector<uint8_t>& choice) {
    for (size_t c = seg.end; c-- > seg.settled;) {
        choice[c] = seg.trail(c).shape(c - seg.first, index);
        index = seg.trail(c).back(c - seg.first, index);
    }
    return seg.enter_known ? seg.enter : index;
}

void write_columns(const std::vector<Column>& cols, size_t from, size_t to,
                   const std::vector<uint8_t>& choice, Worker& w, Placement* out) {
    for (size_t c = from; c < to; ++c) {
        w.prep.prepare(cols[c], w.kept, w.shapes, out);
        w.prep.write(w.kept, w.shapes[choice[c]], out);
    }
}

// Whether the columns lie within the notes, in order, none sharing a note:
// as make_columns makes them. Only a search in order writes others alike.
bool well_formed(const Notes& notes, const std::vector<Column>& columns) {
    size_t end = 0;
    for (const Column& c : columns) {
        if (c.first < end || size_t(c.first) + c.count > notes.size()) return false;
        end = size_t(c.first) + c.count;
    }
    return true;
}

}  // namespace

std::vector<Placement> place_in_segments(const Notes& notes, const std::vector<Column>& columns,
                                         const FingeringOptions& options,
                                         const detail::PlayableSplit& split) {
    if (split.counts) *split.counts = detail::SplitCounts{};
    unsigned threads = thread_budget();
    if (threads <= 1 || columns.size() < std::max<size_t>(split.min_columns, 2) ||
        !well_formed(notes, columns))
        return place_in_order(notes, columns, options);
    const std::vector<Column>& cols = columns;
    size_t n = cols.size();
    size_t len = split.segment_columns;
    if (len == 0) len = std::max<size_t>(4096, (n + 3 * threads - 1) / (3 * threads));
    len = std::min<size_t>(len, size_t(1) << 20);  // a trail's offsets stay within 32 bits

    // The placements outlive the trails: made first, they sit below them in
    // the heap, and the trails' pages are free for the next track.
    std::vector<Placement> out(notes.size());
    detail::SplitCounts counts;
    std::vector<Segment> segs((n + len - 1) / len);
    counts.segments = segs.size();
    for (size_t s = 0; s < segs.size(); ++s) {
        segs[s].first = s * len;
        segs[s].end = std::min(n, segs[s].first + len);
        segs[s].guessed.reserve(segs[s].end - segs[s].first);
    }
    const std::vector<int8_t> boxes = phrase_boxes(notes, cols, options, Neck(options));
    Workers pool(notes, options, boxes);
    parallel_for(segs.size(), [&](size_t s) {
        Lease w(pool);
        search_guessed(segs[s], cols, split.warmup, *w);
    });
    {
        Lease w(pool);
        for (size_t s = 1; s < segs.size(); ++s) {
            Segment& seg = segs[s];
            SegmentRun run(seg, cols, *w);
            detail::tally(
                detail::repair_segment(run, seg.first, seg.end, segs[s - 1].guess.exit, seg.guess),
                counts);
            seg.guess.drop();
        }
    }
    // Each segment looks for paths long apart and writes what it can settle;
    // then the rest of each segment, from the last one back.
    std::vector<uint8_t> choice(n);
    std::atomic<bool> apart{false};
    parallel_for(segs.size(), [&](size_t s) {
        Segment& seg = segs[s];
        std::vector<uint32_t> live;
        for (size_t t = (seg.first + kDepthStride - 1) / kDepthStride * kDepthStride;
             t < seg.end && !apart; t += kDepthStride)
            if (paths_long_apart(segs, len, t, live)) apart = true;
        if (apart) return;
        trace_settled(seg, choice, live);
        Lease w(pool);
        write_columns(cols, seg.first, seg.settled, choice, *w, out.data());
    });
    counts.in_order = apart;
    if (split.counts) *split.counts = counts;
    if (counts.in_order) return place_in_order(notes, columns, options);
    Lease w(pool);
    uint32_t index = cheapest(segs.back().guess.exit);
    for (size_t s = segs.size(); s-- > 0;) {
        index = trace_rest(segs[s], index, choice);
        write_columns(cols, segs[s].settled, segs[s].end, choice, *w, out.data());
    }
    return out;
}

}  // namespace tabkit::fingering
