// The classic placement over plain notes: the core's strings and hand are
// set for the call and put back afterwards, so a report run later in the
// same process starts as it would have. Both are the calling thread's own,
// so threads place tracks, or pieces of one, side by side.

#include "tabkit/bridge/classic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tab.h"
#include "tabkit/bridge/classic_split.h"
#include "tabkit/model/tuning.h"
#include "tabkit/placement/guess_repair.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

// The core's strings for the tuning: its own six (note_vect) for six strings
// at the nut, as the report places them, else a string set of the tuning's.
class CoreFretboard {
  public:
    explicit CoreFretboard(const ClassicOptions& o)
        : own_six_(o.tuning.strings() == 6 && o.tuning.starts.empty()),
          count_(int(o.tuning.strings())) {
        std::memcpy(saved_strings_, note_vect, sizeof note_vect);
        const int octave = o.classic_strings ? 12 : 0;
        const std::size_t n = o.tuning.strings();
        fit_fret = 0;
        if (own_six_) {
            // The core counts strings from the highest.
            for (std::size_t s = 0; s < 6; ++s)
                note_vect[s] = int16_t(o.tuning.open[5 - s] + octave + o.capo);
            lowest_ = note_vect[5];
            return;
        }
        STRING_SET set{};
        set.count = int16_t(n);
        set.highest_fret =
            int16_t(std::clamp(instrument_of(o.tuning).max_fret - o.capo, 0, int(HIGHEST_FRET)));
        lowest_ = INT16_MAX;
        for (std::size_t s = 0; s < n; ++s) {
            // A capo below a short string's start stops short of it: it keeps
            // its open pitch. One at or above its start holds it too.
            const int start = o.tuning.start_of(n - 1 - s);
            set.open[s] = int16_t(o.tuning.open[n - 1 - s] + octave +
                                  (start > 0 ? std::max(o.capo - start, 0) : o.capo));
            set.skip[s] = int16_t(start > 0 ? std::max(start - o.capo, 0) : 0);
            lowest_ = std::min(lowest_, set.open[s]);
        }
        use_string_set(&set);
    }
    ~CoreFretboard() {
        std::memcpy(note_vect, saved_strings_, sizeof note_vect);
        fit_fret = saved_fit_;
        last_string = saved_string_;
        last_fret = saved_fret_;
    }
    CoreFretboard(const CoreFretboard&) = delete;
    CoreFretboard& operator=(const CoreFretboard&) = delete;

    // Places a note of the column on the core's strings, the hand moving
    // there: its string, 0 the lowest as in Tuning::open, or -1.
    int place(TAB_NODE& column, const Note& n) const {
        if (own_six_) {
            if (!insert_note(&column, int16_t(n.pitch), ' ', int16_t(n.channel))) return -1;
            return 5 - last_string;
        }
        int16_t string = 0, fret = 0;
        if (!set_place(int16_t(n.pitch), &string, &fret)) return -1;
        return count_ - 1 - string;
    }
    Unplaced why_unplaced(const Note& n) const {
        return n.pitch < lowest_ ? Unplaced::BelowNeck : Unplaced::BeyondFrets;
    }

  private:
    bool own_six_;
    int count_;
    int16_t lowest_ = 0;
    int16_t saved_strings_[6];
    int16_t saved_fit_ = fit_fret;
    int16_t saved_string_ = last_string;
    int16_t saved_fret_ = last_fret;
};

// The core's string sets hold up to MOST_STRINGS strings.
void check_strings(const Tuning& t) {
    if (t.strings() < 1 || t.strings() > std::size_t(MOST_STRINGS))
        throw std::invalid_argument("the classic placement takes 1 to " +
                                    std::to_string(MOST_STRINGS) + " strings, not the " +
                                    t.instrument + "'s " + std::to_string(t.strings()));
}

// All that one column passes to the next: insert_note reads nothing else
// that changes, and a column's notes go into a fresh TAB_NODE.
struct Hand {
    int16_t string = 3;  // the report's start: string 3 from the top, fret 0
    int16_t fret = 0;
    bool operator==(const Hand&) const = default;
};

Hand hand() { return {last_string, last_fret}; }

void take(Hand h) {
    last_string = h.string;
    last_fret = h.fret;
}

Placement unplaced(Unplaced reason) { return {-1, -1, reason}; }

TAB_NODE empty_column() {
    TAB_NODE column;
    for (int16_t& f : column.frets) f = -1;
    column.info = INFO_EMPTY;
    column.channel = -1;
    column.special = ' ';
    return column;
}

// Inlined: a column is a few notes, and the call would cost as much as one.
[[gnu::always_inline]] inline void place_column(const CoreFretboard& board, const Notes& notes,
                                                const Column& c, std::vector<Placement>& out) {
    TAB_NODE column = empty_column();
    std::array<int64_t, MOST_STRINGS> holder;  // the note on each string
    holder.fill(-1);
    for (uint32_t i = c.first; i < c.first + c.count; ++i) {
        const Note& n = notes[i];
        const int string = board.place(column, n);
        if (string < 0) {
            out[i] = unplaced(board.why_unplaced(n));
            continue;
        }
        auto s = std::size_t(string);
        if (holder[s] >= 0) out[std::size_t(holder[s])] = unplaced(Unplaced::NoFreeString);
        holder[s] = i;
        out[i] = {int8_t(string), int8_t(last_fret), Unplaced::NoFreeString};
    }
}

// The hand's way through a column, nothing written.
void walk_column(const CoreFretboard& board, const Notes& notes, const Column& c) {
    TAB_NODE column = empty_column();
    for (uint32_t i = c.first; i < c.first + c.count; ++i) board.place(column, notes[i]);
}

// A long track cut into segments, each placed on any thread from a guess of
// the hand it starts with, then put right in order. Segment k writes every
// note from its first column's first note to the next segment's: the notes
// between columns too, so placements already sized need no filling.
class SegmentedTrack {
  public:
    // Segments of about segment_notes notes each, so that chords and single
    // notes cost alike; a column is never cut.
    SegmentedTrack(const ClassicTrack& t, const ClassicOptions& options, std::size_t segment_notes,
                   std::size_t warmup)
        : track_(t), options_(options), warmup_(warmup) {
        if (t.tuning) options_.tuning = *t.tuning;
        const std::vector<Column>& columns = *t.columns;
        const std::size_t size = std::max<std::size_t>(segment_notes, 1);
        std::size_t first = 0;
        do {
            const uint64_t next_note =
                first < columns.size() ? uint64_t(columns[first].first) + size : 0;
            auto next = std::partition_point(
                columns.begin() + std::ptrdiff_t(std::min(first + 1, columns.size())),
                columns.end(), [&](const Column& c) { return c.first < next_note; });
            segments_.emplace_back();
            segments_.back().first = first;
            segments_.back().end = first = std::size_t(next - columns.begin());
        } while (first < columns.size());
    }

    std::size_t count() const { return segments_.size(); }

    // Any thread, each segment once.
    void place(std::size_t k) {
        std::call_once(prepared_, [&] { prepare(); });
        if (!in_order_) return;
        Segment& s = segments_[k];
        CoreFretboard board(options_);
        Run run(board, track_, k == 0 ? 0 : (*track_.columns)[s.first].first);
        detail::guess_segment(run, s.first, s.end, warmup_, s.guess);
        const std::size_t next =
            k + 1 < segments_.size() ? (*track_.columns)[s.end].first : track_.notes->size();
        run.fill_to(next);
    }

    // Once every segment is placed: each is placed again from the true hand
    // until that meets the hand its guess led to, after which both runs are
    // one.
    void finish(detail::ClassicCounts& counts) {
        if (!in_order_) {
            counts.in_order++;
            return;
        }
        CoreFretboard board(options_);
        Run run(board, track_, 0);
        for (std::size_t k = 1; k < segments_.size(); ++k) {
            Segment& s = segments_[k];
            detail::tally(
                detail::repair_segment(run, s.first, s.end, segments_[k - 1].guess.exit, s.guess),
                counts);
        }
        counts.segments += segments_.size();
    }

  private:
    struct Segment {
        std::size_t first = 0, end = 0;  // columns
        detail::Guessed<Hand> guess;
    };

    // The hand's run for detail::guess_segment and repair_segment; the
    // guessed one writes the notes between columns too.
    class Run {
      public:
        Run(const CoreFretboard& board, const ClassicTrack& t, std::size_t note)
            : board_(board),
              notes_(*t.notes),
              columns_(*t.columns),
              out_(*t.placements),
              note_(note) {}
        void start_guess() { take(Hand{}); }
        void start(Hand truth, std::size_t) { take(truth); }
        void walk(std::size_t c) { walk_column(board_, notes_, columns_[c]); }
        void place(std::size_t c) {
            fill_to(columns_[c].first);
            place_column(board_, notes_, columns_[c], out_);
            note_ = columns_[c].first + columns_[c].count;
        }
        void place_again(std::size_t c) { place_column(board_, notes_, columns_[c], out_); }
        Hand state() const { return hand(); }
        bool same(Hand truth, Hand guess) const { return truth == guess; }
        void fill_to(std::size_t next) {
            for (; note_ < next; ++note_) out_[note_] = unplaced(Unplaced::NoFreeString);
        }

      private:
        const CoreFretboard& board_;
        const Notes& notes_;
        const std::vector<Column>& columns_;
        std::vector<Placement>& out_;
        std::size_t note_;  // the guessed run's next note to write
    };

    // Segments write notes of their own only when each column starts after
    // the one before ends: else the track is placed here, whole.
    void prepare() {
        uint64_t end = 0;
        for (const Column& c : *track_.columns) {
            in_order_ = in_order_ && c.first >= end;
            end = uint64_t(c.first) + c.count;
        }
        in_order_ = in_order_ && end <= track_.notes->size();
        if (!in_order_) {
            *track_.placements = place_classic(*track_.notes, *track_.columns, options_);
            return;
        }
        make_classic_room(*track_.notes, *track_.placements);  // a no-op where the caller made it
    }

    ClassicTrack track_;
    ClassicOptions options_;  // with the track's own tuning
    std::size_t warmup_;
    std::vector<Segment> segments_;
    std::once_flag prepared_;
    bool in_order_ = true;  // written in prepare, before any segment reads it
};

std::size_t note_total(const std::vector<ClassicTrack>& tracks) {
    std::size_t n = 0;
    for (const ClassicTrack& t : tracks) n += t.notes->size();
    return n;
}

}  // namespace

std::vector<Placement> place_classic(const Notes& notes, const std::vector<Column>& columns,
                                     const ClassicOptions& options) {
    check_strings(options.tuning);
    std::vector<Placement> out(notes.size(), unplaced(Unplaced::NoFreeString));
    CoreFretboard board(options);
    take(Hand{});
    for (const Column& c : columns) place_column(board, notes, c, out);
    return out;
}

void place_classic_tracks(const std::vector<ClassicTrack>& tracks, const ClassicOptions& options,
                          unsigned threads) {
    detail::place_classic_tracks(tracks, options, threads, {});
}

void make_classic_room(const Notes& notes, std::vector<Placement>& placements) {
    placements.resize(notes.size());
}

namespace detail {

void place_classic_tracks(const std::vector<ClassicTrack>& tracks, const ClassicOptions& options,
                          unsigned threads, const ClassicSplit& split) {
    check_strings(options.tuning);
    for (const ClassicTrack& t : tracks)
        if (t.tuning) check_strings(*t.tuning);
    if (threads <= 1 || note_total(tracks) < split.min_notes) {
        for (const ClassicTrack& t : tracks) {
            if (!t.tuning) {
                *t.placements = place_classic(*t.notes, *t.columns, options);
                continue;
            }
            ClassicOptions own = options;
            own.tuning = *t.tuning;
            *t.placements = place_classic(*t.notes, *t.columns, own);
        }
        return;
    }
    const std::size_t size =
        split.segment_notes != 0
            ? split.segment_notes
            : std::max(split.fewest_notes, note_total(tracks) / (3 * std::size_t(threads)));
    // Short tracks go whole, beside the segments of the long ones.
    std::vector<std::unique_ptr<SegmentedTrack>> cut;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // track, segment
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const bool whole = tracks[t].notes->size() < split.min_notes;
        cut.push_back(std::make_unique<SegmentedTrack>(
            tracks[t], options, whole ? tracks[t].notes->size() : size, split.warmup));
        for (std::size_t k = 0; k < cut.back()->count(); ++k) pieces.push_back({t, k});
    }
    std::vector<std::atomic<std::size_t>> left(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) left[t] = cut[t]->count();
    std::mutex counting;
    parallel_for(pieces.size(), threads, [&](std::size_t i) {
        auto [t, k] = pieces[i];
        cut[t]->place(k);
        if (--left[t] != 0) return;
        // The track's last segment to be placed puts them all right.
        ClassicCounts mine;
        cut[t]->finish(mine);
        if (split.counts) {
            std::lock_guard<std::mutex> hold(counting);
            *split.counts += mine;
        }
    });
}

}  // namespace detail

}  // namespace tabkit
