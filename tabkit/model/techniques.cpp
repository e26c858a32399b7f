// Techniques from the wheel, the controllers, the programs and the timing of
// a track's notes. Every threshold is a named constant here and a line in
// docs/techniques.md; a rule that needs a string (hammer-ons, slides along
// one) only proposes, and the writers show it where the placement agrees.

#include "tabkit/model/techniques.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

#include "tabkit/model/pages.h"
#include "tabkit/model/song.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

// The wheel's range when a file sends no pitch-bend-sensitivity RPN.
constexpr int kDefaultBendRangeCents = 200;
// A bend is shown to a quarter tone; less than one is intonation.
constexpr int kQuarterToneCents = 50;
// A wheel set this close before an onset belongs to the note (a pre-bend);
// earlier, it belongs to the silence and is not read.
constexpr double kPreBendLeadQuarters = 1.0 / 32;
// Vibrato: the wheel turns back at least this often, each swing this deep,
// and stays within this width around its centre.
constexpr int kVibratoTurns = 3;
constexpr int kVibratoSwingCents = 10;
constexpr int kVibratoMaxWidthCents = 150;
// The modulation wheel (controller 1) at or above this value means vibrato.
constexpr int kModulationVibrato = 16;
// A wheel falling at least this far below the note, or rising further than
// any string bends, is a slide rather than a bend.
constexpr int kSlideDownCents = 100;
constexpr int kBendMostCents = 300;
// Legato: the next note starts within this many milliseconds of the last
// one's end (before or after), softer than the note that was picked.
constexpr double kLegatoGapMs = 20;
constexpr double kLegatoSofter = 0.9;
// A sequencer's accents (loud on the beat, the rest softer) are no legato:
// a song of at least this many notes, with at least this many notes louder
// than the one before, which lie on beats this often, has its softer notes
// taken as picked.
constexpr int kAccentNotes = 8;
constexpr int kAccentLouder = 3;
constexpr double kAccentOnBeats = 0.9;
// Held past the next onset by at least this share of a quarter: let ring.
constexpr double kLetRingQuarters = 0.25;
// Palm-muted chugs without the muted program: a run of at least this many
// repeats of one pitch, each sounding at most this share of the time to the
// next onset, at most an eighth apart.
constexpr int kChugRun = 4;
constexpr double kChugShare = 0.4;
// A dead note: on the muted program, at most this velocity and this share
// of a quarter long.
constexpr int kDeadVelocity = 16;
constexpr double kDeadQuarters = 0.125;

// General MIDI programs, numbered from 0 as the program change holds them.
constexpr int kMutedGuitar = 28;
constexpr int kHarmonicsGuitar = 31;
constexpr int kFirstGuitar = 24, kLastBass = 39;  // nylon guitar to synth bass 2
constexpr int kBanjo = 105;

// How a note stands at its onset, for chugs.
constexpr uint8_t kAlone = 1;  // alone at its onset
constexpr uint8_t kShort = 2;  // and short against the next onset, as a chug's notes are
constexpr int64_t kNotLooked = -2;

constexpr int kRpnRange = 0;  // registered parameter 0,0: pitch-bend sensitivity
constexpr int kNoRpn = -1;

// The wheel of one channel as cents over ticks, with the range in force at
// each change (the RPN may change it mid-song).
struct WheelPoint {
    Tick tick;
    int cents;
};

struct ChannelState {
    std::vector<WheelPoint> wheel;
    std::vector<std::pair<Tick, int>> modulation;  // controller 1
    std::vector<std::pair<Tick, int>> program;
    int range_cents = kDefaultBendRangeCents;
    int rpn_msb = kNoRpn, rpn_lsb = kNoRpn;
    int range_semis = kDefaultBendRangeCents / 100, range_extra = 0;
};

int wheel_cents(int value, int range_cents) {
    int offset = value - 8192;
    double share = offset >= 0 ? double(offset) / 8191 : double(offset) / 8192;
    return int(std::lround(share * range_cents));
}

void take_controller(ChannelState& c, const Control& k) {
    switch (k.number) {
    case 1: c.modulation.emplace_back(k.tick, k.value); break;
    case 101: c.rpn_msb = k.value; break;
    case 100: c.rpn_lsb = k.value; break;
    case 6:
    case 38:
        if (c.rpn_msb != kRpnRange || c.rpn_lsb != kRpnRange) break;
        (k.number == 6 ? c.range_semis : c.range_extra) = k.value;
        c.range_cents = c.range_semis * 100 + std::min(c.range_extra, 99);
        break;
    default: break;
    }
}

std::array<ChannelState, 16> channel_states(const Track& track) {
    std::array<ChannelState, 16> states;
    // Counted first: a track of bends holds many thousands.
    std::array<std::size_t, 16> wheels{}, programs{};
    for (const Control& k : track.controls) {
        if (k.kind == Control::Kind::Wheel) wheels[k.channel & 0x0F]++;
        if (k.kind == Control::Kind::Program) programs[k.channel & 0x0F]++;
    }
    for (std::size_t ch = 0; ch < 16; ++ch) {
        states[ch].wheel.reserve(wheels[ch]);
        states[ch].program.reserve(programs[ch]);
    }
    for (const Control& k : track.controls) {
        ChannelState& c = states[k.channel & 0x0F];
        switch (k.kind) {
        case Control::Kind::Wheel:
            c.wheel.push_back({k.tick, wheel_cents(k.value, c.range_cents)});
            break;
        case Control::Kind::Controller: take_controller(c, k); break;
        case Control::Kind::Program: c.program.emplace_back(k.tick, k.value); break;
        }
    }
    return states;
}

int16_t round_to_quarter_tone(int cents) {
    long steps = std::lround(double(std::clamp(cents, -30000, 30000)) / kQuarterToneCents);
    return int16_t(steps * kQuarterToneCents);
}

// How often the curve turns back by more than a swing.
int turns(std::span<const BendPoint> curve) {
    int count = 0, direction = 0;
    int extreme = curve.empty() ? 0 : curve.front().cents;
    for (const BendPoint& p : curve) {
        int d = p.cents - extreme;
        if (direction >= 0 && d > 0) {
            extreme = p.cents, direction = 1;
        } else if (direction <= 0 && d < 0) {
            extreme = p.cents, direction = -1;
        } else if (std::abs(d) >= kVibratoSwingCents) {
            count++;
            direction = -direction;
            extreme = p.cents;
        }
    }
    return count;
}

// Milliseconds of a short gap near a tick, by the tempo in force there: the
// notes come in onset order, so the tempo map is walked once.
class GapClock {
  public:
    explicit GapClock(const Song& song) : map_(song.tempo_map), division_(song.division) {}

    double ms(Tick at, int64_t ticks) {
        while (next_ < map_.size() && map_[next_].tick <= at)
            ms_per_tick_ = division_ > 0 ? map_[next_++].usec_per_quarter / 1000.0 / division_ : 0;
        return double(ticks) * ms_per_tick_;
    }

  private:
    const std::vector<TempoChange>& map_;
    int division_;
    std::size_t next_ = 0;
    double ms_per_tick_ = division_ > 0 ? 500.0 / division_ : 0;
};

int64_t gap(Tick from, Tick to) { return int64_t(to) - int64_t(from); }

// The wheel's curve under a note, from the channel's first change just
// before its onset, added to the end of the pool.
void add_curve(std::vector<BendPoint>& curve, const ChannelState& c, std::size_t first,
               const Note& n) {
    const std::size_t start = curve.size();
    Tick end = n.start + n.length;
    for (std::size_t k = first; k < c.wheel.size() && c.wheel[k].tick < end; ++k) {
        const WheelPoint& w = c.wheel[k];
        uint32_t offset = w.tick > n.start ? uint32_t(w.tick - n.start) : 0;
        if (curve.size() > start && curve.back().offset == offset)
            curve.back().cents = w.cents;
        else
            curve.push_back({offset, w.cents});
    }
}

// Bends, vibrato and slides by wheel, from the note's curve; whether the
// note keeps the curve.
bool read_wheel(NoteTechniques& t, std::span<const BendPoint> curve, int next_step_cents) {
    if (curve.empty()) return false;
    int first = curve.front().offset == 0 ? curve.front().cents : 0;
    int last = curve.back().cents;
    int high = first, low = first;
    for (const BendPoint& p : curve) high = std::max(high, p.cents), low = std::min(low, p.cents);
    if (turns(curve) >= kVibratoTurns && high - low <= kVibratoMaxWidthCents) {
        t.vibrato = true;
        // A wobble around a held bend is both.
        int centre = (high + low) / 2;
        if (centre >= kQuarterToneCents) {
            t.bend = first >= kQuarterToneCents ? BendKind::PreBend : BendKind::Bend;
            t.bend_cents = round_to_quarter_tone(centre);
            return true;
        }
        return false;
    }
    if (next_step_cents != 0 && std::abs(last - next_step_cents) < kQuarterToneCents &&
        std::abs(first) < kQuarterToneCents) {
        t.slide_to_next = true;
        t.slide_out = next_step_cents > 0 ? SlideOut::Up : SlideOut::Down;
        return true;
    }
    if (first <= -kSlideDownCents && last > first + kQuarterToneCents) {
        t.slide_in = SlideIn::FromBelow;
    } else if (first < kQuarterToneCents && low <= -kSlideDownCents) {
        t.slide_out = SlideOut::Down;
    } else if (first < kQuarterToneCents && high > kBendMostCents) {
        t.slide_out = SlideOut::Up;
    } else if (first >= kQuarterToneCents) {
        bool released = last <= first - kQuarterToneCents;
        t.bend = released ? BendKind::PreBendRelease : BendKind::PreBend;
        t.bend_cents = round_to_quarter_tone(high);
    } else if (high >= kQuarterToneCents) {
        bool released = last <= high / 2;
        t.bend = released ? BendKind::BendRelease : BendKind::Bend;
        t.bend_cents = round_to_quarter_tone(high);
    } else {
        return false;
    }
    return true;
}

// The beat of a time signature in ticks: a dotted quarter in 6/8, 9/8 and
// 12/8, else the signature's own note value.
Tick beat_ticks(const TimeSignature& ts, Tick quarter) {
    if (ts.denominator == 8 && ts.numerator % 3 == 0) return quarter * 3 / 2;
    return std::max<Tick>(1, quarter * 4 / Tick(std::max(1, ts.denominator)));
}

// Where in its beat each note louder than the one before falls, in buckets
// of a 24th of a quarter, over notes [first, end) of a track.
struct BeatPhases {
    std::vector<std::size_t> phases;
    std::size_t louder = 0;
};

BeatPhases beat_phases(const Song& song, const Notes& notes, std::size_t first, std::size_t end) {
    const Tick quarter = song.division > 0 ? Tick(song.division) : 96;
    const std::vector<TimeSignature>& metre = song.time_signatures;
    const Tick bucket = std::max<Tick>(1, quarter / 24);
    BeatPhases found;
    first = std::max<std::size_t>(first, 1);
    if (first >= end) return found;
    // The signature in force, walked with the notes from the stretch's first.
    std::size_t sig = std::size_t(
        std::upper_bound(metre.begin(), metre.end(), notes[first].start,
                         [](Tick at, const TimeSignature& ts) { return at < ts.tick; }) -
        metre.begin());
    sig = sig > 0 ? sig - 1 : 0;
    for (std::size_t i = first; i < end; ++i) {
        const Tick at = notes[i].start;
        while (sig + 1 < metre.size() && metre[sig + 1].tick <= at) sig++;
        if (notes[i].velocity <= notes[i - 1].velocity) continue;
        const TimeSignature ts =
            metre.empty() || metre[sig].tick > at ? TimeSignature{} : metre[sig];
        const Tick beat = beat_ticks(ts, quarter);
        const std::size_t buckets = std::size_t((beat + bucket - 1) / bucket);
        if (found.phases.size() < buckets) found.phases.resize(buckets);
        found.phases[std::size_t(((at - ts.tick) % beat) / bucket)]++;
        found.louder++;
    }
    return found;
}

// Whether the notes louder than the one before them fall at one place in
// the beat, over every track of the song (one sequencer accents them all):
// the velocities then mark the metre, not the picking. A pickup bar shifts
// the beats, so the phase is found, not assumed. Counted by stretches side
// by side.
bool accents_on_beats(const Song& song) {
    std::vector<std::size_t> sizes;
    std::size_t notes = 0;
    for (const Track& track : song.tracks) {
        sizes.push_back(track.notes.size());
        notes += track.notes.size();
    }
    const std::vector<Stretch> stretches = stretches_of(sizes, std::size_t(1) << 14);
    std::vector<BeatPhases> counted(stretches.size());
    for_each_stretch(stretches, [&](std::size_t i) {
        const Stretch& st = stretches[i];
        counted[i] = beat_phases(song, song.tracks[st.part].notes, st.first, st.end);
    });
    std::vector<std::size_t> phases;
    std::size_t louder = 0;
    for (const BeatPhases& c : counted) {
        if (phases.size() < c.phases.size()) phases.resize(c.phases.size());
        for (std::size_t b = 0; b < c.phases.size(); ++b) phases[b] += c.phases[b];
        louder += c.louder;
    }
    // The busiest phase with its neighbours on either side (around the beat).
    std::size_t best = 0;
    for (std::size_t b = 0; b < phases.size(); ++b) {
        const std::size_t n = phases.size();
        best = std::max(best, phases[(b + n - 1) % n] + phases[b] + phases[(b + 1) % n]);
    }
    return notes >= std::size_t(kAccentNotes) && louder >= std::size_t(kAccentLouder) &&
           double(best) >= kAccentOnBeats * double(louder);
}

// The entry of an earlier note, made where it has none.
NoteTechniques& entry_for(std::vector<NoteTechniques>& found, uint32_t note) {
    // Mostly the note is the last one met, or a new one after it.
    if (found.empty() || found.back().note < note) {
        NoteTechniques t;
        t.note = note;
        return found.emplace_back(t);
    }
    if (found.back().note == note) return found.back();
    // Else it lies a few entries back (a channel's note before another's):
    // walked to from the end, a search only past that.
    constexpr std::size_t kWalk = 16;
    auto it = found.end();
    for (std::size_t k = 0; k < kWalk && it != found.begin() && std::prev(it)->note >= note; ++k)
        --it;
    if (it != found.begin() && std::prev(it)->note >= note)
        it = std::lower_bound(found.begin(), it, note,
                              [](const NoteTechniques& t, uint32_t n) { return t.note < n; });
    if (it != found.end() && it->note == note) return *it;
    NoteTechniques t;
    t.note = note;
    return *found.insert(it, t);
}

bool alone_at_onset(const Notes& notes, std::size_t i) {
    bool before = i > 0 && notes[i - 1].start == notes[i].start;
    bool after = i + 1 < notes.size() && notes[i + 1].start == notes[i].start;
    return !before && !after;
}

// kAlone and kShort for note i, chug_ioi the most ticks to the next onset.
uint8_t onset_of(const Notes& notes, std::size_t i, double chug_ioi) {
    if (!alone_at_onset(notes, i)) return 0;
    const Tick ioi = i + 1 < notes.size() ? notes[i + 1].start - notes[i].start : 0;
    const bool short_note = ioi > 0 && ioi <= chug_ioi && notes[i].length <= ioi * kChugShare;
    return short_note ? kAlone | kShort : kAlone;
}

// Chug runs over the notes alone at their onset: a run begins at a short
// note and goes on over short repeats of its pitch (the track's last note
// ends a run it repeats, whatever its length); the next other note alone
// ends it, and the notes from its start to there are muted when they are at
// least kChugRun. A stretch keeps the runs that begin in it, following one
// past its end. It takes its first note alone to begin one: where that note
// goes on a run from before, what it keeps is that run's tail, which marks
// notes the run marks.
class ChugRuns {
  public:
    ChugRuns(const Notes& notes, double chug_ioi) : notes_(notes), chug_ioi_(chug_ioi) {}

    // Note i, alone at its onset as `onset` says, in order; false once a run
    // begins at or past `end`, which is the next stretch's.
    bool add(std::size_t i, uint8_t onset, std::size_t end,
             std::vector<StretchTechniques::Run>& runs) {
        const int pitch = notes_[i].pitch;
        const bool short_note = (onset & kShort) || (i + 1 == notes_.size() && pitch == run_pitch_);
        if (short_note && pitch == run_pitch_) return true;  // the run goes on
        end_run(i, runs);
        if (i >= end) return false;
        owned_ = true;
        run_pitch_ = short_note ? pitch : -1;
        run_start_ = i;
        return true;
    }

    // After the stretch's last note: the run begun in it followed to its end.
    void finish(std::size_t end, std::vector<StretchTechniques::Run>& runs) {
        if (!owned_ || run_pitch_ < 0) return;
        for (std::size_t k = end; k < notes_.size(); ++k) {
            const uint8_t onset = onset_of(notes_, k, chug_ioi_);
            if (onset != 0 && !add(k, onset, end, runs)) return;
        }
        end_run(notes_.size(), runs);
    }

  private:
    void end_run(std::size_t at, std::vector<StretchTechniques::Run>& runs) {
        if (owned_ && run_pitch_ >= 0 && at - run_start_ >= std::size_t(kChugRun))
            runs.push_back({uint32_t(run_start_), uint32_t(at)});
        owned_ = false;
    }

    const Notes& notes_;
    double chug_ioi_;
    int run_pitch_ = -1;  // the pitch a run repeats, -1 after a note too long for one
    std::size_t run_start_ = 0;
    bool owned_ = false;  // the run began in this stretch
};

}  // namespace

namespace {

bool reach(const TabTrack& tab, uint32_t a, uint32_t b, int most) {
    if (a == kNoNote || b == kNoNote || a >= tab.placements.size() || b >= tab.placements.size())
        return false;
    const Placement& x = tab.placements[a];
    const Placement& y = tab.placements[b];
    return x.placed() && y.placed() && x.string == y.string && x.fret != y.fret &&
           std::abs(x.fret - y.fret) <= most;
}

}  // namespace

bool legato_on_one_string(const TabTrack& tab, const NoteTechniques& t) {
    return t.legato != Legato::None && reach(tab, t.from, t.note, kLegatoMostFrets);
}

bool legato_from_on_one_string(const TabTrack& tab, const NoteTechniques& t) {
    return t.legato_to != kNoNote && reach(tab, t.note, t.legato_to, kLegatoMostFrets);
}

bool slide_on_one_string(const TabTrack& tab, const NoteTechniques& t) {
    return t.slide_to_next && reach(tab, t.note, t.to, kSlideMostFrets);
}

bool slid_into_on_one_string(const TabTrack& tab, const NoteTechniques& t) {
    return t.slid_into && reach(tab, t.from, t.note, kSlideMostFrets);
}

int natural_harmonic_node(int fret) {
    switch (fret) {
    case 12: return 12;
    case 19: return 7;
    case 24: return 5;
    default: return -1;
    }
}

bool techniques_apply(const Track& track) {
    int p = track.program;
    return (p >= kFirstGuitar && p <= kLastBass) || p == kBanjo;
}

const NoteTechniques* find_techniques(const TechniqueList& list, uint32_t i) {
    auto it = std::lower_bound(list.begin(), list.end(), i,
                               [](const NoteTechniques& t, uint32_t n) { return t.note < n; });
    return it != list.end() && it->note == i ? &*it : nullptr;
}

bool song_accents_on_beats(const Song& song) { return accents_on_beats(song); }

namespace {

struct Cursor {
    std::size_t program = 0, modulation = 0, wheel = 0;
};

// Where each channel's lists stand at a tick: the first entry after it (the
// programs and modulation) or the first wheel change it reads.
Cursor cursor_at(const ChannelState& c, Tick at, Tick lead) {
    Cursor k;
    k.program = std::size_t(std::upper_bound(c.program.begin(), c.program.end(), at,
                                             [](Tick x, const auto& p) { return x < p.first; }) -
                            c.program.begin());
    k.modulation = std::size_t(std::upper_bound(c.modulation.begin(), c.modulation.end(), at,
                                                [](Tick x, const auto& p) { return x < p.first; }) -
                               c.modulation.begin());
    k.wheel =
        std::size_t(std::lower_bound(c.wheel.begin(), c.wheel.end(), at >= lead ? at - lead : 0,
                                     [](const WheelPoint& p, Tick x) { return p.tick < x; }) -
                    c.wheel.begin());
    return k;
}

// The entries of the notes slides end on added to a list sorted by note:
// each takes its `from` where it has none. A note two slides end on keeps
// the first as its own; the second stays a bare entry after it, which no
// lookup reaches.
void add_slide_ends(std::vector<NoteTechniques>& found, const std::vector<NoteTechniques>& ends) {
    if (ends.empty()) return;
    std::vector<NoteTechniques> out;
    out.reserve(found.size() + ends.size());
    std::size_t i = 0, j = 0;
    while (i < found.size() || j < ends.size()) {
        if (j == ends.size() || (i < found.size() && found[i].note < ends[j].note)) {
            out.push_back(found[i++]);
        } else if (i == found.size() || ends[j].note < found[i].note) {
            out.push_back(ends[j++]);
        } else {
            NoteTechniques& into = found[i++];
            const NoteTechniques& end = ends[j++];
            if (into.from == kNoNote) into.from = end.from;
            into.slid_into = into.slid_into || end.slid_into;
            out.push_back(into);
        }
    }
    found = std::move(out);
}

}  // namespace

struct TrackControls::States {
    std::array<ChannelState, 16> channels;
};

TrackControls::TrackControls(const Track& track)
    : states_(std::make_unique<States>(States{channel_states(track)})) {}
TrackControls::~TrackControls() = default;

StretchTechniques note_techniques(const Song& song, const TabTrack& tab,
                                  const TrackControls& controls, std::size_t first,
                                  std::size_t end) {
    StretchTechniques read;
    TechniqueList& found = read.own;
    read.first = first;
    read.end = std::max(first, std::min(end, tab.track->notes.size()));
    const Track& track = *tab.track;
    const Notes& notes = track.notes;
    const std::vector<Column>& columns = tab.columns;
    end = std::min(end, notes.size());
    if (first >= end) return read;
    const std::array<ChannelState, 16>& states = controls.states_->channels;
    const double quarter = song.division > 0 ? song.division : 96;
    GapClock clock(song);
    const Tick lead = Tick(std::max(1.0, quarter * kPreBendLeadQuarters));
    const Tick let_ring_ticks = Tick(std::ceil(quarter * kLetRingQuarters));
    // Each channel's cursor, set where this stretch begins.
    std::array<Cursor, 16> cursors;
    for (std::size_t ch = 0; ch < 16; ++ch)
        cursors[ch] = cursor_at(states[ch], notes[first].start, lead);
    std::size_t column =
        std::size_t(std::upper_bound(columns.begin(), columns.end(), uint32_t(first),
                                     [](uint32_t i, const Column& c) { return i < c.first; }) -
                    columns.begin());
    column = column > 0 ? column - 1 : 0;
    // The channel's note before each note, found back from the stretch's
    // start the first time the channel sounds in it.
    std::array<int64_t, 16> previous;
    previous.fill(kNotLooked);
    const double chug_ioi = quarter / 2;
    ChugRuns chugs(notes, chug_ioi);

    for (std::size_t i = first; i < end; ++i) {
        const Note& n = notes[i];
        const ChannelState& c = states[n.channel & 0x0F];
        const Tick note_end = n.start + n.length;
        int64_t& p = previous[n.channel & 0x0F];
        if (p == kNotLooked) {
            p = -1;
            for (std::size_t k = i; k-- > 0;)
                if (notes[k].channel == n.channel) {
                    p = int64_t(k);
                    break;
                }
        }
        // What the pass between notes needs: a legato step or slide from the
        // channel's note before, for a note alone at its onset; the chugs.
        const uint8_t onset = onset_of(notes, i, chug_ioi);
        const int64_t from = p;
        bool legato_step = false, slide_step = false;
        if (onset != 0) {
            if (p >= 0 && notes[std::size_t(p)].start != n.start) {
                const Note& a = notes[std::size_t(p)];
                const int step = std::abs(int(n.pitch) - int(a.pitch));
                const bool joined =
                    std::abs(clock.ms(n.start, gap(a.start + a.length, n.start))) <= kLegatoGapMs;
                legato_step = joined && step >= 1 && step <= kLegatoMostFrets;
                slide_step = joined && step > kLegatoMostFrets && step <= kSlideMostFrets;
            }
            chugs.add(i, onset, end, read.chugs);
        }
        p = int64_t(i);

        Cursor& at = cursors[n.channel & 0x0F];
        while (at.program < c.program.size() && c.program[at.program].first <= n.start)
            at.program++;
        while (at.modulation < c.modulation.size() && c.modulation[at.modulation].first <= n.start)
            at.modulation++;
        while (at.wheel < c.wheel.size() && c.wheel[at.wheel].tick + lead < n.start) at.wheel++;
        const int program = at.program > 0 ? c.program[at.program - 1].second : track.program;
        bool vibrato =
            at.modulation > 0 && c.modulation[at.modulation - 1].second >= kModulationVibrato;
        for (std::size_t k = at.modulation;
             !vibrato && k < c.modulation.size() && c.modulation[k].first < note_end; ++k)
            vibrato = c.modulation[k].second >= kModulationVibrato;
        const bool wheel = at.wheel < c.wheel.size() && c.wheel[at.wheel].tick < note_end;
        // Let ring: still sounding well after the next column's onset (the
        // notes of its own strum do not count).
        while (column + 1 < columns.size() && columns[column + 1].first <= i) column++;
        const bool let_ring = column + 1 < columns.size() &&
                              note_end >= notes[columns[column + 1].first].start + let_ring_ticks;
        const bool dead = program == kMutedGuitar && n.velocity <= kDeadVelocity &&
                          n.length <= quarter * kDeadQuarters;
        // A dead note is no legato step's goal.
        if ((legato_step || slide_step) && !dead)
            read.steps.push_back({uint32_t(i), uint32_t(from), slide_step});
        // Most notes show nothing: they cost no entry.
        if (!vibrato && !wheel && !let_ring && program != kMutedGuitar &&
            program != kHarmonicsGuitar)
            continue;

        NoteTechniques t;
        t.note = uint32_t(i);
        t.vibrato = vibrato;
        t.let_ring = let_ring;
        if (program == kMutedGuitar) {
            if (dead)
                t.dead = true;
            else
                t.palm_mute = true;
        }
        if (program == kHarmonicsGuitar) t.harmonic = Harmonic::Natural;
        if (wheel) {
            // The next note of the channel, for a slide into it.
            int next_step = 0;
            uint32_t next = kNoNote;
            for (std::size_t j = i + 1; j < notes.size() && j < i + 8; ++j) {
                if (notes[j].channel != n.channel || notes[j].start == n.start) continue;
                if (std::abs(clock.ms(n.start, gap(note_end, notes[j].start))) <= kLegatoGapMs) {
                    next_step = (int(notes[j].pitch) - int(n.pitch)) * 100;
                    next = uint32_t(j);
                }
                break;
            }
            const std::size_t start = found.curves.size();
            add_curve(found.curves, c, at.wheel, n);
            if (read_wheel(t, std::span(found.curves).subspan(start), next_step)) {
                t.curve_first = uint32_t(start);
                t.curve_size = uint32_t(found.curves.size() - start);
            } else {
                found.curves.resize(start);
            }
            if (t.slide_to_next) t.to = next;
        }
        if (!t.any()) continue;
        found.notes.push_back(t);
        read.slides = read.slides || t.slide_to_next;
    }
    chugs.finish(end, read.chugs);
    return read;
}

// One list, made in order: the stretches' entries are taken up to each
// note the pass adds to, so every entry is added at the end or just before
// it. Only stretches added are looked at: the ones after may still be read.
TechniquePass::TechniquePass(const TabTrack& tab, bool accented) : tab_(tab), accented_(accented) {
    last_legato_.fill(-1);
}

void TechniquePass::take_own(std::size_t through) {
    std::vector<NoteTechniques>& list = out_.notes;
    while (piece_ < pieces_.size()) {
        const std::vector<NoteTechniques>& from = pieces_[piece_]->own.notes;
        // The run of entries up to `through`, copied whole.
        std::size_t end = taken_;
        while (end < from.size() && from[end].note <= through) end++;
        const std::size_t at = list.size();
        list.insert(list.end(), from.begin() + std::ptrdiff_t(taken_),
                    from.begin() + std::ptrdiff_t(end));
        const StretchTechniques& piece = *pieces_[piece_];
        for (std::size_t k = at; (piece.slides || !piece.own.curves.empty()) && k < list.size();
             ++k) {
            NoteTechniques& t = list[k];
            if (t.curve_size > 0) t.curve_first += bases_[piece_];
            if (t.slide_to_next) {
                slides_ = true;
                joined_.push_back({t.note, t.to, true});
            }
        }
        taken_ = end;
        if (end < from.size()) return;
        piece_++, taken_ = 0;
    }
}

// Chug runs, notes [first, end): the list's last entries, merged with the
// ones they have from the back, in place. They come in the order of their
// ends; one reaching past the stretches added waits for them.
void TechniquePass::chugs_through(std::size_t note) {
    std::vector<NoteTechniques>& list = out_.notes;
    while (run_piece_ < pieces_.size()) {
        const std::vector<StretchTechniques::Run>& runs = pieces_[run_piece_]->chugs;
        if (run_ == runs.size()) {
            run_piece_++, run_ = 0;
            continue;
        }
        const StretchTechniques::Run r = runs[run_];
        if (r.end > note || r.end > added_end_) return;
        run_++;
        take_own(r.end);
        const auto first = std::size_t(
            std::lower_bound(list.begin(), list.end(), r.first,
                             [](const NoteTechniques& t, uint32_t n) { return t.note < n; }) -
            list.begin());
        std::size_t present = 0;
        for (std::size_t k = first; k < list.size() && list[k].note < r.end; ++k) present++;
        std::size_t src = list.size();
        grow(r.end - r.first - present);
        list.resize(list.size() + (r.end - r.first) - present);
        std::size_t dst = list.size();
        while (src > first && list[src - 1].note >= r.end) list[--dst] = list[--src];
        for (uint32_t k = r.end; k-- > r.first;) {
            if (src > first && list[src - 1].note == k) {
                list[--dst] = list[--src];
            } else {
                NoteTechniques t;
                t.note = k;
                list[--dst] = t;
            }
            list[dst].palm_mute = true;
        }
    }
}

// Room for more entries: the track's share so far, for the notes it has
// yet to come, where the list outgrows its room. What is never written is
// never touched.
void TechniquePass::grow(std::size_t more) {
    std::vector<NoteTechniques>& list = out_.notes;
    if (list.size() + more <= list.capacity()) return;
    const std::size_t notes = tab_.track->notes.size();
    const double share = double(list.size() + more) / double(std::max<std::size_t>(added_end_, 1));
    list.reserve(std::max(
        {list.size() + more, 2 * list.capacity(), std::size_t(share * double(notes) * 1.25)}));
    // A long track's list is megabytes written once, in order.
    advise_huge_pages(list.data() + list.size(),
                      (list.capacity() - list.size()) * sizeof(NoteTechniques));
}

void TechniquePass::add(const StretchTechniques& read) {
    const Notes& notes = tab_.track->notes;
    pieces_.push_back(&read);
    bases_.push_back(uint32_t(out_.curves.size()));
    out_.curves.insert(out_.curves.end(), read.own.curves.begin(), read.own.curves.end());
    added_end_ = read.end;
    std::size_t more = read.own.size() + 2 * read.steps.size();
    for (const StretchTechniques::Run& r : read.chugs) more += r.end - r.first;
    grow(more);

    // Legato steps and slides the stretch found, each from the channel's
    // note before, where the note is played softer than the one picked
    // before a legato run: that one's velocity is carried over each note
    // taken as legato. Accents on the beat mark the metre: none is legato.
    std::vector<NoteTechniques>& list = out_.notes;
    for (const StretchTechniques::Step& step : read.steps) {
        if (accented_) break;
        const Note& n = notes[step.note];
        const Note& a = notes[step.from];
        const std::size_t ch = n.channel & 0x0F;
        const int attack = last_legato_[ch] == int64_t(step.from) ? carried_[ch] : a.velocity;
        if (!(n.velocity <= attack * kLegatoSofter)) continue;
        chugs_through(step.note);
        take_own(step.note);
        const bool up = n.pitch > a.pitch;
        if (!step.slide) {
            entry_for(list, step.from).legato_to = step.note;
            NoteTechniques& t = entry_for(list, step.note);
            t.legato = up ? Legato::HammerOn : Legato::PullOff;
            t.from = step.from;
            joined_.push_back({step.from, step.note, false});
            last_legato_[ch] = step.note;
            carried_[ch] = attack;
        } else {
            // What the note's own pass found comes first.
            NoteTechniques& t = entry_for(list, step.from);
            t.slide_to_next = true;
            if (t.to == kNoNote) {
                t.to = step.note;
                joined_.push_back({step.from, step.note, true});
            }
            if (t.slide_out == SlideOut::None) t.slide_out = up ? SlideOut::Up : SlideOut::Down;
            slides_ = true;
        }
    }
    // The chug runs that end in the stretch and its own entries go in now,
    // while later stretches are read.
    chugs_through(read.end);
    take_own(read.end > 0 ? read.end - 1 : 0);
}

TechniqueList TechniquePass::finish() {
    chugs_through(std::size_t(-1));
    take_own(std::size_t(-1));
    // In the order of the entries naming them: a slide's is its first note's.
    auto key = [](const JoinedNotes& j) { return std::pair(j.slide ? j.from : j.to, j.slide); };
    auto before = [&](const JoinedNotes& a, const JoinedNotes& b) { return key(a) < key(b); };
    if (!std::is_sorted(joined_.begin(), joined_.end(), before))  // they mostly come in order
        std::sort(joined_.begin(), joined_.end(), before);
    std::vector<NoteTechniques>& list = out_.notes;
    if (!slides_) return std::move(out_);
    // The notes slides end on know where they came from.
    std::vector<NoteTechniques> ends;
    for (const NoteTechniques& t : list) {
        if (!t.slide_to_next || t.to == kNoNote) continue;
        NoteTechniques into;
        into.note = t.to;
        into.slid_into = true;
        into.from = t.note;
        ends.push_back(into);
    }
    std::stable_sort(
        ends.begin(), ends.end(),
        [](const NoteTechniques& a, const NoteTechniques& b) { return a.note < b.note; });
    add_slide_ends(list, ends);
    return std::move(out_);
}

TechniqueList detect_techniques(const TabTrack& tab, std::span<const StretchTechniques> read,
                                bool accented) {
    TechniquePass pass(tab, accented);
    for (const StretchTechniques& stretch : read) pass.add(stretch);
    return pass.finish();
}

TechniqueList detect_techniques(const Song& song, const TabTrack& tab, bool accented) {
    TrackControls controls(*tab.track);
    const StretchTechniques read = note_techniques(song, tab, controls, 0, tab.track->notes.size());
    return detect_techniques(tab, std::span(&read, 1), accented);
}

}  // namespace tabkit
