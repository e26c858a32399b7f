// The report's track printer reads each stored note with its delta time; the
// hooks here leave out the notes not chosen and hand their ticks on to the
// next note laid out, so every column keeps its time and the bars fall where
// the file has them. A note merged into a column is laid out with a delta
// of 0 and its own ticks are handed on the same way.

#include "classic_layout.h"

#include <algorithm>
#include <cassert>

#include "convert.h"
#include "tab.h"
#include "tabkit/bridge/core_hooks.h"
#include "tabkit/bridge/load.h"
#include "tabkit/model/columns.h"
#include "tabkit/placement/fingering.h"
#include "track_choice.h"

namespace korvala {

namespace {

ClassicLayout& active() { return tabkit::CoreHooks::context<ClassicLayout>(); }

int16_t hook_print_track(uint32_t index) { return active().print_track(index); }
int16_t hook_lay_note(const ATOM_NODE*, uint32_t* dt) { return active().lay_note(dt); }
int16_t hook_place(int16_t, int16_t placed, int16_t* string, int16_t* fret) {
    return active().place(placed, string, fret);
}

const layout_hooks hooks = {hook_print_track, hook_lay_note, hook_place, 0};
// The playable placement keeps every note a string can hold: the column shows
// them even beside a note below the neck.
const layout_hooks playable_hooks = {hook_print_track, hook_lay_note, hook_place, 1};

// What the report does with --fit, on a note already raised by the
// transposition: octaves up onto the lowest string, down to fret 15 of the
// highest.
uint8_t folded(int pitch, int lowest, int highest) {
    while (pitch < lowest) pitch += 12;
    while (pitch > highest + 15) pitch -= 12;
    return uint8_t(std::clamp(pitch, 0, 255));
}

}  // namespace

bool needs_classic_layout(const Options& o) {
    return !o.tracks.empty() || !o.channels.empty() || o.merge_ms.value_or(0) > 0 || o.stats ||
           (o.fingering.given && o.fingering.playable);
}

ClassicLayout::ClassicLayout(const Options& o, const std::array<int, 6>& strings) : options_(o) {
    tuning_.name = "report";
    for (std::size_t s = 0; s < 6; ++s) tuning_.open[s] = strings[s];
    playable_ = o.fingering.given && o.fingering.playable;
    song_ = tabkit::load_song(o.input, {o.override});
    plans_.resize(song_.tracks.size());
    for (std::size_t i = 0; i < song_.tracks.size(); ++i) {
        const tabkit::Track& t = song_.tracks[i];
        bool track_in = o.tracks.empty() || o.tracks.contains(t.number);
        std::vector<Role>& roles = plans_[i].roles;
        roles.reserve(t.notes.size());
        for (const tabkit::Note& n : t.notes) {
            bool in =
                track_in && (o.channels.empty() || o.channels.contains((n.channel & 0x0F) + 1));
            roles.push_back(in ? Starts : Dropped);
        }
    }
    // Every channel is in by default, the drums too: --drums changes nothing.
    choose_tracks(song_, {o.tracks, o.channels, true});
}

std::vector<const tabkit::Track*> ClassicLayout::chosen() const {
    std::vector<const tabkit::Track*> out;
    for (const tabkit::Track& t : song_.tracks)
        if (!t.notes.empty()) out.push_back(&t);
    return out;
}

void ClassicLayout::prepare(int semitones) {
    transpose_notes(song_, semitones);
    int capo = options_.capo;
    for (std::size_t i = 0; i < song_.tracks.size(); ++i) {
        tabkit::Track& t = song_.tracks[i];
        TrackPlan& plan = plans_[i];
        if (options_.classic.fit)
            for (tabkit::Note& n : t.notes)
                n.pitch = folded(n.pitch, tuning_.open[0] + capo, tuning_.open[5] + capo);
        // The report's own columns are exact unless asked otherwise; the playable
        // placement gathers strums as korvala's own formats do.
        double merge =
            options_.merge_ms.value_or(playable_ ? tabkit::strum_window_ms(song_, t) : 0);
        plan.columns = tabkit::make_columns(song_, t, merge);
        std::vector<Role> kept(t.notes.size(), Joins);
        for (const tabkit::Column& c : plan.columns) kept[c.first] = Starts;
        std::size_t k = 0;
        for (Role& r : plan.roles)
            if (r != Dropped) r = kept[k++];
        assert(k == t.notes.size());
        if (playable_) {
            tabkit::FingeringOptions f = fingering_options(options_.fingering, tuning_, capo);
            f.ticks_per_quarter = song_.division;
            plan.placements = tabkit::place_playable(t.notes, plan.columns, f);
        } else {
            plan.placements.assign(t.notes.size(), {-1, -1, tabkit::Unplaced::BelowNeck});
        }
    }
}

tabkit::CoreCalls ClassicLayout::core_calls() {
    return {.layout = playable_ ? &playable_hooks : &hooks, .context = this};
}

int16_t ClassicLayout::print_track(uint32_t index) {
    if (index >= plans_.size()) return 1;
    track_ = &plans_[index];
    stored_ = kept_ = 0;
    carried_ = 0;
    return song_.tracks[index].notes.empty() ? 0 : 1;
}

int16_t ClassicLayout::lay_note(uint32_t* dt) {
    if (track_ == nullptr || stored_ >= track_->roles.size()) return 1;
    Role r = track_->roles[stored_++];
    if (r == Dropped || r == Joins) {
        carried_ += *dt;
        *dt = 0;
        if (r == Dropped) return 0;
    } else {
        *dt += carried_;
        carried_ = 0;
    }
    current_ = kept_++;
    return 1;
}

// The report's strings count from the highest, the placements' from the lowest.
int16_t ClassicLayout::place(int16_t placed, int16_t* string, int16_t* fret) {
    if (track_ == nullptr || current_ >= track_->placements.size()) return placed;
    tabkit::Placement& p = track_->placements[current_];
    if (playable_) {
        if (!p.placed()) return 0;
        *string = int16_t(5 - p.string);
        *fret = p.fret;
        return 1;
    }
    if (placed)
        p = {int8_t(5 - *string), int8_t(*fret), tabkit::Unplaced::NoFreeString};
    else
        p = {-1, -1, tabkit::Unplaced::BeyondFrets};
    return placed;
}

// The report overwrites a string a column already holds: the earlier note
// is lost, with no free string.
void ClassicLayout::finish_classic_placement() {
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        TrackPlan& plan = plans_[i];
        for (const tabkit::Column& c : plan.columns) {
            std::array<int64_t, 6> holder;
            holder.fill(-1);
            for (uint32_t k = c.first; k < c.first + c.count; ++k) {
                tabkit::Placement& p = plan.placements[k];
                if (!p.placed()) continue;
                auto s = std::size_t(p.string);
                if (holder[s] >= 0)
                    plan.placements[std::size_t(holder[s])] = {-1, -1,
                                                               tabkit::Unplaced::NoFreeString};
                holder[s] = k;
            }
        }
    }
}

void ClassicLayout::write_stats(std::FILE* out) {
    if (!playable_) finish_classic_placement();
    std::fprintf(out, "Playability:\r\n------------\r\n\r\n");
    tabkit::FingeringOptions f = fingering_options(options_.fingering, tuning_, options_.capo);
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        const tabkit::Track& t = song_.tracks[i];
        if (t.notes.empty()) continue;
        tabkit::PlayabilityStats s =
            tabkit::compute_stats(t.notes, plans_[i].columns, plans_[i].placements, f);
        std::fprintf(out,
                     "Track %d: %llu notes, %llu placed, %llu unplaced (%llu below the neck, %llu "
                     "beyond the frets, %llu with no free string); %llu of %llu columns wider than "
                     "the span; mean hand shift %.2f frets, mean fret %.2f.\r\n",
                     t.number, (unsigned long long)s.notes, (unsigned long long)s.placed,
                     (unsigned long long)(s.notes - s.placed), (unsigned long long)s.below_neck,
                     (unsigned long long)s.beyond_frets, (unsigned long long)s.no_free_string,
                     (unsigned long long)s.wide_columns, (unsigned long long)s.columns,
                     s.mean_shift, s.mean_fret);
    }
    std::fprintf(out, "\r\n");
}

}  // namespace korvala
