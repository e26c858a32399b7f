// From file to placed columns. Each step frees what the next does not need:
// the reader's database is gone when load_song returns, and the notes left
// out by the track choice are erased before the columns are made.

#include "convert.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <span>

#include "instruments.h"
#include "tabkit/bridge/classic.h"
#include "tabkit/bridge/load.h"
#include "tabkit/model/columns.h"
#include "tabkit/model/techniques.h"
#include "tabkit/placement/fingering.h"
#include "tabkit/placement/technique_strings.h"
#include "tabkit/runtime/parallel.h"
#include "track_choice.h"
#include "transpose.h"

namespace korvala {

namespace {

// The notes each string holds, as the octave choice counts them: up to the
// instrument's highest fret, not --max-fret (the shift is where the notes lie
// on the neck, the same whatever the hand is told). A short string starts at
// its open pitch, which a capo reaches only at or above its start, and its
// frets are the neck's.
std::vector<StringRange> strings_of(const tabkit::Tuning& tuning, int capo) {
    const int frets = tabkit::instrument_of(tuning).max_fret;
    std::vector<StringRange> strings;
    for (std::size_t s = 0; s < tuning.strings(); ++s) {
        const int open = tuning.open[s], start = tuning.start_of(s);
        if (start > 0)
            strings.push_back({open + std::max(capo - start, 0), open + frets - start});
        else
            strings.push_back({open + capo, open + capo + frets});
    }
    return strings;
}

void report_shift(const OctaveChoice& c, const std::string& what) {
    std::cerr << "korvala: --transpose auto: " << what << (c.semitones > 0 ? "+" : "")
              << c.semitones << " semitones (" << c.on_neck << " of " << c.total
              << " notes on the neck)\n";
}

// One shift for every track when they are all for one instrument, as
// before there were others; else each track its own, for its instrument.

std::vector<int> automatic_shifts(const std::vector<const tabkit::Track*>& tracks,
                                  const Converted& c) {
    bool one_instrument = true;
    for (const tabkit::TabTrack& t : c.tabs) one_instrument = one_instrument && !t.tuning;
    if (one_instrument) {
        OctaveChoice choice = best_octave(tracks, strings_of(c.tuning, c.capo));
        report_shift(choice, "");
        return std::vector<int>(tracks.size(), choice.semitones);
    }
    std::vector<int> shifts;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const tabkit::Tuning& tuning = c.tuning_of(c.tabs[i]);
        OctaveChoice choice = best_octave({tracks[i]}, strings_of(tuning, c.capo));
        report_shift(choice, "track " + std::to_string(tracks[i]->number) + " (" +
                                 tuning.instrument + "): ");
        shifts.push_back(choice.semitones);
    }
    return shifts;
}

}  // namespace

tabkit::FingeringOptions fingering_options(const Fingering& f, const tabkit::Tuning& tuning,
                                           int capo) {
    tabkit::FingeringOptions o;
    o.tuning = tuning;
    o.capo = capo;
    o.max_fret = max_fret_for(f, tuning);
    o.max_span = max_span_for(f, tuning);
    o.open = f.open;
    o.position = f.position;
    return o;
}

namespace {

std::vector<tabkit::Placement> place(const tabkit::Notes& notes,
                                     const std::vector<tabkit::Column>& columns, const Fingering& f,
                                     const Converted& c, const tabkit::TabTrack& tab) {
    if (!f.playable)
        return tabkit::place_classic(notes, columns, {c.tuning_of(tab), c.capo, false});
    tabkit::FingeringOptions options = fingering_options(f, c.tuning_of(tab), c.capo);
    options.ticks_per_quarter = c.song.division;
    return tabkit::place_playable(notes, columns, options);
}

}  // namespace

void transpose_notes(tabkit::Track& track, int semitones) {
    if (semitones == 0) return;
    for (tabkit::Note& n : track.notes) n.pitch = uint8_t(std::clamp(n.pitch + semitones, 0, 255));
}

void transpose_notes(tabkit::Song& song, int semitones) {
    for (tabkit::Track& t : song.tracks) transpose_notes(t, semitones);
}

namespace {

std::vector<tabkit::ClassicTrack> classic_tracks(Converted& c) {
    std::vector<tabkit::ClassicTrack> tracks;
    for (tabkit::TabTrack& t : c.tabs)
        tracks.push_back(
            {&t.track->notes, &t.columns, &t.placements, t.tuning ? &*t.tuning : nullptr});
    return tracks;
}

Converted place_tracks(const Options& o, const InstrumentChoice& instruments) {
    Converted c;
    // Techniques begin with a pass side by side over every note as read, so
    // for a file that can hold a large song the helpers start while it is
    // read (a note takes at least three bytes); else while the tracks are
    // chosen.
    const bool accents = o.techniques != Techniques::Off && o.format != Format::Classic;
    const std::optional<uint64_t> bytes = accents ? tabkit::size_of(o.input) : std::nullopt;
    const bool started = bytes && tabkit::enough_for_threads(std::size_t(*bytes / 3));
    if (started) tabkit::start_helpers();
    c.song = tabkit::load_song(o.input, {o.override});
    std::size_t read = 0;
    for (const tabkit::Track& t : c.song.tracks) read += t.notes.size();
    if (!started && tabkit::enough_for_threads(read)) tabkit::start_helpers();
    if (accents) c.accented = tabkit::song_accents_on_beats(c.song);
    auto raised = [&](tabkit::Tuning t) {
        if (o.classic_strings)
            for (int& s : t.open) s += 12;
        return t;
    };
    c.tuning = raised(instruments.song_tuning());
    c.capo = o.capo;
    std::vector<const tabkit::Track*> tracks =
        choose_tracks(c.song, {o.tracks, o.channels, o.drums, true});
    c.tabs.resize(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const tabkit::Tuning& own = instruments.tuning_for(*tracks[i]);
        if (own.instrument != c.tuning.instrument || own.open != instruments.song_tuning().open)
            c.tabs[i].tuning = raised(own);
    }
    if (o.transpose) {
        // The tracks left out hold no notes now.
        std::vector<int> shifts = o.transpose->automatic
                                      ? automatic_shifts(tracks, c)
                                      : std::vector<int>(tracks.size(), o.transpose->semitones);
        for (std::size_t i = 0; i < tracks.size(); ++i)
            transpose_notes(c.song.tracks[std::size_t(tracks[i] - c.song.tracks.data())],
                            shifts[i]);
    }
    std::size_t notes = 0;
    for (const tabkit::Track* t : tracks) notes += t->notes.size();
    auto columns = [&](std::size_t i) {
        c.tabs[i].track = tracks[i];
        // The playable placement gathers strums by the music's timing; the classic
        // one keeps the exact onsets it always had.
        const double merge = o.merge_ms.value_or(
            o.fingering.playable ? tabkit::strum_window_ms(c.song, *tracks[i]) : 0);
        c.tabs[i].columns =
            tabkit::make_columns(c.song, *tracks[i], merge, c.tuning_of(c.tabs[i]).strings());
    };
    if (!tabkit::enough_for_threads(notes)) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            columns(i);
            c.tabs[i].placements =
                place(tracks[i]->notes, c.tabs[i].columns, o.fingering, c, c.tabs[i]);
        }
        return c;
    }
    // Columns are pure and made for every track at once. The classic
    // placement's room is made beside them: the first touch of fresh memory
    // is what it costs, and here threads are idle.
    const std::size_t n = tracks.size();
    const bool classic = !o.fingering.playable;
    const bool room =
        classic && tabkit::thread_budget() > 1;  // on one thread the placement makes its own
    tabkit::parallel_for(room ? 2 * n : n, [&](std::size_t i) {
        if (i < n)
            columns(i);
        else
            tabkit::make_classic_room(tracks[i - n]->notes, c.tabs[i - n].placements);
    });
    // The playable placement spreads over the threads itself, so it goes a
    // track at a time; the classic one places the tracks side by side. Either
    // is done before a writer starts, which then has every thread: a writer
    // formatting the first tracks while the last were placed beside it was
    // slower, the two stages sharing the cores.
    if (classic) {
        tabkit::place_classic_tracks(classic_tracks(c), {c.tuning, c.capo, false},
                                     tabkit::thread_budget());
        return c;
    }
    for (std::size_t i = 0; i < n; ++i)
        c.tabs[i].placements =
            place(tracks[i]->notes, c.tabs[i].columns, o.fingering, c, c.tabs[i]);
    return c;
}

// Shorter than the runtime's stretches: a track's passes in order follow
// its reading a stretch behind.
constexpr std::size_t kTechniqueStretch = std::size_t(1) << 14;

// Work on a track's stretches in their order, done as they are read: the
// thread that reads a stretch marks it ready, and whichever thread holds the
// chain does the work of every stretch ready in turn.
class InOrder {
  public:
    explicit InOrder(std::size_t count)
        : ready_(std::make_unique<std::atomic<bool>[]>(count)), count_(count) {}

    void ready(std::size_t stretch) { ready_[stretch] = true; }

    // Whether this thread did any of the work: not where another holds the
    // chain, which then takes what was made ready before it lets go.
    template <class Work>
    bool run(Work&& work) {
        bool worked = false;
        for (;;) {
            if (busy_.exchange(true)) return worked;
            std::size_t next = next_;
            worked = worked || (next < count_ && ready_[next]);
            while (next < count_ && ready_[next]) work(next++);
            next_ = next;
            busy_ = false;
            if (next == count_ || !ready_[next]) return worked;
        }
    }

  private:
    std::unique_ptr<std::atomic<bool>[]> ready_;
    std::size_t count_;
    std::atomic<bool> busy_{false};
    std::atomic<std::size_t> next_{0};
};

// One track's techniques while its stretches are read: the pass between
// notes and the strings of the notes that need one by themselves follow the
// reading side by side; the pairs' strings come once both are done.
// What is done with is freed as the work goes, on the threads that do it.
struct TrackReading {
    TrackReading(const tabkit::TabTrack& tab, std::size_t stretches, bool accented)
        : parts(stretches),
          pass(tab, accented),
          between(stretches),
          held(stretches),
          users(std::make_unique<std::atomic<int>[]>(stretches)),
          unread(stretches) {
        for (std::size_t j = 0; j < stretches; ++j) users[j] = 2;
    }
    std::vector<tabkit::StretchTechniques> parts;
    tabkit::TechniquePass pass;
    InOrder between, held;
    std::atomic<int> left{2};                   // of the two, the ones not done
    std::unique_ptr<std::atomic<int>[]> users;  // of each stretch's own entries
    std::atomic<std::size_t> unread;            // stretches, for the controls
    std::vector<tabkit::JoinedNotes> joined;
};

// Techniques are read for the tracks whose wheel and legato mean playing
// techniques, once the notes are transposed and placed.
void read_techniques(Converted& c, const Options& o) {
    if (o.techniques == Techniques::Off) return;
    std::vector<std::size_t> read;  // the tabs whose techniques are read
    for (std::size_t i = 0; i < c.tabs.size(); ++i)
        if (o.techniques == Techniques::All || tabkit::techniques_apply(*c.tabs[i].track))
            read.push_back(i);
    if (read.empty()) return;
    std::vector<std::unique_ptr<tabkit::TrackControls>> controls(read.size());
    std::vector<std::unique_ptr<TrackReading>> tracks(read.size());
    std::size_t notes = 0, most = 0;
    for (std::size_t k = 0; k < read.size(); ++k) {
        const std::size_t size = c.tabs[read[k]].track->notes.size();
        const std::size_t stretches = (size + kTechniqueStretch - 1) / kTechniqueStretch;
        tracks[k] = std::make_unique<TrackReading>(c.tabs[read[k]], stretches, c.accented);
        notes += size;
        most = std::max(most, stretches);
    }
    const bool threads = tabkit::enough_for_threads(notes);
    auto make_controls = [&](std::size_t k) {
        controls[k] = std::make_unique<tabkit::TrackControls>(*c.tabs[read[k]].track);
    };
    if (threads)
        tabkit::parallel_for(read.size(), make_controls);
    else
        for (std::size_t k = 0; k < read.size(); ++k) make_controls(k);

    // The tracks' stretches taken in turns, so every track's passes start
    // early: one track often holds most of the notes, another most of the
    // techniques.
    struct Task {
        std::size_t track, stretch;
    };
    std::vector<Task> tasks;
    for (std::size_t j = 0; j < most; ++j)
        for (std::size_t k = 0; k < read.size(); ++k)
            if (j < tracks[k]->parts.size()) tasks.push_back({k, j});
    auto strings_of = [&](const tabkit::TabTrack& t) -> tabkit::TechniqueStrings {
        return {c.tuning_of(t), c.capo, max_fret_for(o.fingering, c.tuning_of(t))};
    };
    auto task = [&](std::size_t i) {
        const std::size_t k = tasks[i].track;
        TrackReading& r = *tracks[k];
        tabkit::TabTrack& tab = c.tabs[read[k]];
        const std::size_t first = tasks[i].stretch * kTechniqueStretch;
        r.parts[tasks[i].stretch] =
            tabkit::note_techniques(c.song, tab, *controls[k], first, first + kTechniqueStretch);
        const bool last_read = --r.unread == 0;
        if (last_read) controls[k].reset();
        const std::size_t last = r.parts.size() - 1;
        auto used = [&](std::size_t j) {
            if (--r.users[j] > 0) return;
            tabkit::TechniqueList& own = r.parts[j].own;
            std::vector<tabkit::NoteTechniques>().swap(own.notes);
            std::vector<tabkit::BendPoint>().swap(own.curves);
        };
        auto done = [&] {
            if (--r.left == 0) tabkit::fit_joined_strings(tab, strings_of(tab), r.joined);
        };
        auto between = [&](std::size_t j) {
            r.pass.add(r.parts[j]);
            std::vector<tabkit::StretchTechniques::Step>().swap(r.parts[j].steps);
            used(j);
            if (j < last) return;
            tab.techniques = r.pass.finish();
            r.joined = r.pass.take_joined();
            done();
        };
        auto held = [&](std::size_t j) {
            tabkit::fit_held_strings(tab, strings_of(tab), r.parts[j].own.notes);
            used(j);
            if (j == last) done();
        };
        // The two go on different threads: a thread that did the work of
        // one leaves the other to the next stretch's reader, which tries that
        // one first, but for the track's last reader, which sees both done.
        r.between.ready(tasks[i].stretch);
        r.held.ready(tasks[i].stretch);
        const bool worked = tasks[i].stretch % 2 == 0 ? r.between.run(between) : r.held.run(held);
        if (!worked || last_read) {
            if (tasks[i].stretch % 2 == 0)
                r.held.run(held);
            else
                r.between.run(between);
        }
    };
    if (threads)
        tabkit::parallel_for(tasks.size(), task);
    else
        for (std::size_t i = 0; i < tasks.size(); ++i) task(i);
}

}  // namespace

Converted convert(const Options& o, const InstrumentChoice& instruments) {
    Converted c = place_tracks(o, instruments);
    if (o.format != Format::Classic) read_techniques(c, o);
    return c;
}

}  // namespace korvala
