// Songs built in code for the MusicXML tests, each with a simple placement
// (the highest free string that reaches the note) standing in for fingering.

#pragma once

#include <array>
#include <string>
#include <vector>

#include "tab_notes.h"
#include "tabkit/model/song.h"
#include "tabkit/writers/musicxml.h"

namespace fixtures {

using tabkit::Tick;

struct NoteSpec {
    Tick start = 0;
    uint32_t length = 0;
    int pitch = 0;
};

struct TrackSpec {
    std::string name = "Guitar";
    int program = 24;
    // Notes of a chord must stand next to each other with the same start, because placing groups
    // only neighbours.
    std::vector<NoteSpec> notes;  // in onset order
};

struct SongRecipe {
    std::string name;
    int division = 96;
    std::vector<tabkit::TimeSignature> signatures;
    std::vector<tabkit::TempoChange> tempi{{0, 500000}};
    std::vector<TrackSpec> tracks;
    int capo = 0;
    std::vector<int> open = tabkit::Tuning{}.open;
    std::string instrument = tabkit::Tuning{}.instrument;
};

constexpr int kMaxFret = 19;

// Owns a song and the tab tracks that point into it, so it neither copies nor moves.
class Fixture {
  public:
    explicit Fixture(const SongRecipe& recipe) : recipe_(recipe) {
        song_.file_name = recipe.name + ".mid";
        song_.division = recipe.division;
        song_.time_signatures = recipe.signatures;
        song_.tempo_map = recipe.tempi;
        for (const TrackSpec& t : recipe.tracks) {
            tabkit::Track track;
            track.number = int(song_.tracks.size()) + 1;
            track.name = t.name;
            track.program = t.program;
            for (const NoteSpec& n : t.notes) {
                track.notes.push_back(
                    {n.start, n.length, uint8_t(n.pitch), uint8_t(song_.tracks.size()), 100});
            }
            song_.tracks.push_back(std::move(track));
        }
        for (const tabkit::Track& track : song_.tracks) tabs_.push_back(place(track));
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const tabkit::Song& song() const { return song_; }
    void set_key_signatures(std::vector<tabkit::KeySignature> keys) {
        song_.key_signatures = std::move(keys);
    }
    void set_texts(std::vector<tabkit::TimedText> markers,
                   std::vector<tabkit::TimedText> first_track_lyrics) {
        song_.markers = std::move(markers);
        song_.tracks.front().lyrics = std::move(first_track_lyrics);
    }
    const std::vector<tabkit::TabTrack>& tabs() const { return tabs_; }
    tabkit::MusicXmlOptions options() const {
        tabkit::MusicXmlOptions o;
        o.capo = recipe_.capo;
        o.tuning.open = recipe_.open;
        o.tuning.instrument = recipe_.instrument;
        o.title = recipe_.name;
        return o;
    }

    // The placed notes of each part.
    std::vector<TabNotes> expected() const {
        std::vector<TabNotes> parts;
        for (const tabkit::TabTrack& tab : tabs_) {
            TabNotes notes;
            for (size_t i = 0; i < tab.placements.size(); ++i) {
                const tabkit::Placement& p = tab.placements[i];
                // Placements run parallel to the track's notes, so index i finds the pitch. Notes
                // without a string are left out.
                if (p.placed()) notes.push_back({tab.track->notes[i].pitch, p.string, p.fret});
            }
            parts.push_back(sorted(notes));
        }
        return parts;
    }

  private:
    tabkit::TabTrack place(const tabkit::Track& track) const {
        tabkit::TabTrack tab;
        tab.track = &track;
        tabkit::Tuning tuning;
        tuning.open = recipe_.open;
        for (uint32_t i = 0; i < track.notes.size();) {
            uint32_t end = i;
            std::vector<bool> taken(tuning.open.size(), false);
            for (; end < track.notes.size() && track.notes[end].start == track.notes[i].start;
                 ++end) {
                tabkit::Placement p;
                p.reason = tabkit::Unplaced::BelowNeck;
                for (int s = int(tuning.open.size()) - 1; s >= 0; --s) {
                    const int fret = track.notes[end].pitch - tuning.open[size_t(s)] - recipe_.capo;
                    if (!taken[size_t(s)] && fret >= 0 && fret <= kMaxFret) {
                        p = {int8_t(s), int8_t(fret), tabkit::Unplaced::NoFreeString};
                        taken[size_t(s)] = true;
                        break;
                    }
                }
                tab.placements.push_back(p);
            }
            tab.columns.push_back({i, end - i});
            i = end;
        }
        return tab;
    }

    SongRecipe recipe_;
    tabkit::Song song_;
    std::vector<tabkit::TabTrack> tabs_;
};

constexpr Tick kQ = 96;  // a quarter note at the fixtures' division
// Four quarters, 384 ticks. Songs in other meters count their bars in kQ instead.
constexpr Tick kBar = 4 * kQ;

// Step and length are separate, so a length shorter than the step leaves a rest after each note.
inline std::vector<NoteSpec> run(Tick start, Tick step, uint32_t length, std::vector<int> pitches) {
    std::vector<NoteSpec> notes;
    for (int p : pitches) {
        notes.push_back({start, length, p});
        start += step;
    }
    return notes;
}

// Argument-dependent lookup finds this through NoteSpec. Notes are joined without sorting, so the
// left run must end before the right one starts.
inline std::vector<NoteSpec> operator+(std::vector<NoteSpec> a, const std::vector<NoteSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pairs of swung eighths from start: two thirds of a beat and one third.
inline std::vector<NoteSpec> swung(Tick start, const std::vector<int>& pitches) {
    std::vector<NoteSpec> notes;
    for (size_t i = 0; i < pitches.size(); ++i)
        notes.push_back({start + Tick(i / 2) * kQ + (i % 2 ? 2 * kQ / 3 : 0),
                         uint32_t(i % 2 ? kQ / 3 : 2 * kQ / 3), pitches[i]});
    return notes;
}

// A bar of eighths and one of sixteenths, each onset moved by up to five
// ticks and each note up to four ticks short of its value.
inline std::vector<NoteSpec> by_hand() {
    constexpr std::array<int, 8> kLate{0, 4, -3, 5, -4, 2, -5, 3};
    constexpr std::array<uint32_t, 5> kShort{2, 4, 3, 0, 1};
    std::vector<NoteSpec> notes;
    for (int i = 0; i < 24; ++i) {
        const Tick step = i < 8 ? kQ / 2 : kQ / 4;
        const Tick on = i < 8 ? Tick(i) * step : kBar + Tick(i - 8) * step;
        notes.push_back({Tick(int64_t(on) + kLate[size_t(i) % kLate.size()]),
                         uint32_t(step) - kShort[size_t(i) % kShort.size()], 60 + i % 12});
    }
    return notes;
}

// The rhythm cases both the unit tests and the editor check write.
inline std::vector<SongRecipe> rhythm_songs() {
    std::vector<SongRecipe> songs;
    songs.push_back({"triplets",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Triplets", 24,
                       run(0, kQ / 3, kQ / 3, {64, 65, 66, 67, 68, 69}) +
                           run(2 * kQ, 2 * kQ / 3, 2 * kQ / 3, {60, 62, 64}) +
                           run(kBar, kQ, kQ, {55, 57, 59, 60})}}});
    songs.push_back({"ties_over_bars",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Ties", 24,
                       run(0, kQ, kQ, {52, 55, 57}) + run(3 * kQ, 2 * kQ, 2 * kQ, {59, 60, 62}) +
                           run(9 * kQ, kQ, kQ, {64, 65, 67})}}});
    songs.push_back(
        {"tempo_change",
         96,
         {{0, 4, 4}},
         {{0, 500000}, {kBar, 666667}, {kBar + 3 * kQ / 2, 400000}},
         {{"Tempo", 24, run(0, kQ, kQ, {52, 55, 57, 59}) + run(kBar, 2 * kQ, 2 * kQ, {60, 62})}}});
    songs.push_back({"three_four",
                     96,
                     {{0, 3, 4}},
                     {{0, 500000}},
                     {{"Waltz", 24,
                       run(0, kQ, kQ, {40, 55, 59}) + run(3 * kQ, 2 * kQ, 2 * kQ, {45, 57}) +
                           run(6 * kQ, 3 * kQ, 3 * kQ, {50})}}});
    songs.push_back({"six_eight",
                     96,
                     {{0, 6, 8}},
                     {{0, 500000}},
                     {{"Jig", 24,
                       run(0, kQ / 2, kQ / 2, {64, 62, 60, 59, 57, 55}) +
                           run(3 * kQ, 3 * kQ / 2, 3 * kQ / 2, {52, 57}) +
                           run(6 * kQ, kQ, kQ / 2, {60, 62, 64})}}});
    std::vector<NoteSpec> chords;
    for (Tick beat = 0; beat < 8; ++beat) {
        const std::vector<int> shape = beat % 2 ? std::vector<int>{45, 52, 57, 61, 64}
                                                : std::vector<int>{40, 47, 52, 55, 59, 64};
        for (int p : shape) chords.push_back({beat * kQ, uint32_t(kQ), p});
    }
    songs.push_back({"chord_every_beat", 96, {{0, 4, 4}}, {{0, 500000}}, {{"Chords", 25, chords}}});
    songs.push_back(
        {"long_note",
         96,
         {},
         {{0, 500000}},
         {{"Drone", 24,
           std::vector<NoteSpec>{{kQ, uint32_t(3 * kBar), 40}, {13 * kQ, uint32_t(kQ), 64}}}}});
    songs.push_back(
        {"cut_by_onset",
         96,
         {{0, 4, 4}},
         {{0, 500000}},
         {{"Cut", 24,
           std::vector<NoteSpec>{
               {0, uint32_t(kBar), 64}, {kQ, uint32_t(kQ / 2), 67}, {2 * kQ, uint32_t(kQ), 69}}}}});
    songs.push_back({"capo",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Capo", 24, run(0, kQ, kQ, {42, 47, 52, 57, 61, 66, 54, 59})}},
                     2});
    songs.push_back({"drop_d",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Drop D", 24, run(0, kQ, kQ, {38, 45, 50, 40, 57, 62})}},
                     0,
                     {38, 45, 50, 55, 59, 64}});
    songs.push_back({"escaped_name",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Lead <&\"> 'solo'", 24, run(0, kQ, kQ, {64, 67})}}});
    songs.push_back({"signature_change",
                     96,
                     {{0, 4, 4}, {2 * kBar, 3, 4}, {2 * kBar + 3 * kQ + kQ, 6, 8}},
                     {{0, 500000}},
                     {{"Meters", 24, run(0, kQ, kQ, std::vector<int>(16, 60))}}});
    songs.push_back({"two_tracks",
                     96,
                     {{0, 4, 4}},
                     {{0, 500000}},
                     {{"Melody", 27, run(0, kQ, kQ, {64, 65, 67, 69, 71})},
                      {"Bass", 33, run(0, 2 * kQ, 2 * kQ, {40, 43, 45})}}});
    // Straight eighths with one beat of eighth triplets, then a bar swung
    // two to one: the triplet beat and the swung bar in 3:2 groups, the
    // rest straight. The eighths are played short, so their ends lie nearer
    // a triplet point than the eighth: only a beat's own grid keeps them eighths.
    constexpr uint32_t kDetached = 38;
    songs.push_back(
        {"triplet_fill",
         96,
         {{0, 4, 4}},
         {{0, 500000}},
         {{"Fill", 24,
           run(0, kQ / 2, kDetached, {60, 62, 64, 65}) + run(2 * kQ, kQ / 3, kQ / 3, {67, 65, 64}) +
               run(3 * kQ, kQ / 2, kDetached, {62, 60}) +
               swung(kBar, {64, 62, 60, 62, 64, 65, 67, 69})}}});
    // Eighths then sixteenths played by hand: onsets up to five ticks (a
    // twentieth of a beat) early or late, notes a little short.
    songs.push_back({"by_hand", 96, {{0, 4, 4}}, {{0, 500000}}, {{"Hand", 24, by_hand()}}});
    // An upbeat of two eighths before the first full bar: a pickup measure.
    songs.push_back(
        {"pickup",
         96,
         {{0, 4, 4}},
         {{0, 500000}},
         {{"Upbeat", 24,
           run(3 * kQ, kQ / 2, kQ / 2, {59, 62}) + run(kBar, kQ, kQ, {64, 62, 60, 59, 57})}}});
    // Months of silence between notes, and a note held over weeks: cut to
    // 32 measures each, a note held into a cut ending at it.
    songs.push_back({"long_silence",
                     96,
                     {{0, 3, 4}},
                     {{0, 500000}},
                     {{"Far", 24,
                       std::vector<NoteSpec>{{0, uint32_t(kQ), 64},
                                             {Tick(0x0FFFFFFF), uint32_t(0x0FFFFFFF), 67},
                                             {2 * Tick(0x0FFFFFFF) + kQ / 3, uint32_t(kQ), 69}}},
                      {"Near", 33, run(3 * kQ, kQ, kQ, {40, 43})}}});
    return songs;
}

}  // namespace fixtures
