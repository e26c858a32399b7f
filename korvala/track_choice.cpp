// Track and channel choice. Notes are removed in place rather than copied,
// so a chosen track costs no second copy of its notes.

#include "track_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "errors.h"
#include "tabkit/runtime/parallel.h"

namespace korvala {

namespace {

constexpr int kDrumChannel = 10;  // as musicians count channels

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

std::string number_list(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) {
        if (!out.empty()) out += ',';
        out += std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

// Runs before the code that takes track n as tracks[n - 1], so a number past the end is refused
// before it can index. A result of count or less means nothing wanted lies above the last track.
void check_tracks(const tabkit::Song& song, const NumberRanges& wanted) {
    const int count = int(song.tracks.size());
    const int missing = wanted.first_above(count);
    if (missing > count)
        throw UsageError("--tracks: " + song.file_name + " has no track " +
                         std::to_string(missing) + " (its tracks are 1 to " +
                         std::to_string(count) + ")");
}

// True for a track without notes as well, so callers test for an empty track first. The stored
// channel counts from 0, so channel 10 is 9 in the low four bits.
bool drums_only(const tabkit::Track& t) {
    return std::all_of(t.notes.begin(), t.notes.end(), [](const tabkit::Note& n) {
        return (n.channel & 0x0F) == kDrumChannel - 1;
    });
}

// Checked before any note is dropped, so the message can say which tracks
// hold notes. A channel named is always played by some chosen track (or
// check_channels says so), so only an empty track or the drums rule can
// leave nothing.
void check_named_tracks_hold_notes(const tabkit::Song& song, const TrackChoice& c) {
    if (c.tracks.empty() || !c.channels.empty()) return;
    auto left_empty = [&](const tabkit::Track& t) {
        return t.notes.empty() || (!c.drums && drums_only(t));
    };
    const std::vector<int> named = c.tracks.numbers_up_to(int(song.tracks.size()));
    // One named track with something left is enough. Past this loop, each named track is either
    // empty or holds only drums that are being left out, which is why the messages below need no
    // further test for drums.
    for (int n : named)
        if (!left_empty(song.tracks[std::size_t(n - 1)])) return;
    std::string why;
    for (int n : named) {
        const tabkit::Track& t = song.tracks[std::size_t(n - 1)];
        if (!why.empty()) why += "; ";
        why += "track " + std::to_string(n);
        if (!t.notes.empty())
            why += " holds only drums, which are left out: --drums keeps them";
        else if (n == 1 && song.type == 1)
            why += " has no notes (it holds the tempo map)";
        else
            why += " has no notes";
    }
    // Looks at the whole song, not just the named tracks, so the message can offer others to pick.
    std::string with_notes;
    for (const tabkit::Track& t : song.tracks) {
        if (t.notes.empty()) continue;
        if (!with_notes.empty()) with_notes += ", ";
        with_notes += std::to_string(t.number);
        if (!c.drums && drums_only(t)) with_notes += " (drums)";
    }
    throw ConversionError(
        song.file_name + ": " + why + "; " +
        (with_notes.empty() ? "no track has notes" : "tracks with notes: " + with_notes));
}

bool track_chosen(const TrackChoice& c, const tabkit::Track& t) {
    return c.tracks.empty() || c.tracks.contains(t.number);
}

using ChannelSet = uint16_t;  // bit c: channel c + 1

// Channels 0 and 9 in the notes give 0x0201. An empty range gives 0.
ChannelSet channels_of(const tabkit::Note* first, const tabkit::Note* end) {
    std::array<bool, 16> seen{};
    for (const tabkit::Note* n = first; n != end; ++n) seen[n->channel & 0x0F] = true;
    ChannelSet set = 0;
    for (std::size_t ch = 0; ch < 16; ++ch) set = ChannelSet(set | (seen[ch] ? 1u << ch : 0u));
    return set;
}

// Takes the channels as played before any are dropped, so the list in the message includes ones
// the drums rule would remove. A set of 0x0201 is listed as "1,10".
void check_channels(const tabkit::Song& song, const TrackChoice& c, ChannelSet played) {
    std::vector<int> numbers;
    for (int ch = 0; ch < 16; ++ch)
        if (played & (1u << ch)) numbers.push_back(ch + 1);
    for (int ch : c.channels.numbers_up_to(16))
        if (!contains(numbers, ch))
            throw UsageError("--channels: no note on channel " + std::to_string(ch) +
                             (c.tracks.empty() ? "" : " in the chosen tracks") + " of " +
                             song.file_name + " (channels with notes: " + number_list(numbers) +
                             ")");
}

}  // namespace

// Both track checks come before the first change to the song. The pointers returned point into
// song.tracks, so they hold only while the song lives and that vector is not resized.
std::vector<const tabkit::Track*> choose_tracks(tabkit::Song& song, const TrackChoice& choice) {
    check_tracks(song, choice.tracks);
    if (choice.notes_required) check_named_tracks_hold_notes(song, choice);
    std::vector<tabkit::Track*> candidates;
    std::size_t notes = 0;
    for (tabkit::Track& t : song.tracks) {
        if (!track_chosen(choice, t)) {
            // The track stays in the song with no notes, so the positions of the others do not
            // shift.
            t.notes = {};
            continue;
        }
        candidates.push_back(&t);
        notes += t.notes.size();
    }
    // Passes f an index into candidates. With enough notes the calls may run at the same time, so
    // f must change only its own track.
    auto each_track = [&](auto&& f) {
        if (!tabkit::enough_for_threads(notes))
            for (std::size_t i = 0; i < candidates.size(); ++i) f(i);
        else
            tabkit::parallel_for(candidates.size(), f);
    };
    // Naming channel 10 in --channels keeps the drums even without --drums.
    bool drums = choice.drums || choice.channels.contains(kDrumChannel);
    // With no channels named and drums left out this becomes 0xFDFF; with channels 1 and 10 named
    // it becomes 0x0201.
    ChannelSet kept = 0;
    for (int ch = 1; ch <= 16; ++ch)
        if ((choice.channels.empty() || choice.channels.contains(ch)) &&
            (ch != kDrumChannel || drums))
            kept = ChannelSet(kept | 1u << (ch - 1));
    std::vector<const tabkit::Track*> chosen;
    // Run after the dropping, so a track that lost its last note is left out too. It appends to
    // chosen, so it may run only once per call of choose_tracks.
    auto nonempty = [&] {
        for (tabkit::Track* t : candidates)
            if (!t->notes.empty()) chosen.push_back(t);
        return chosen;
    };
    // Every channel kept and none asked for: nothing to check or leave out.
    if (choice.channels.empty() && kept == ChannelSet(0xFFFF)) return nonempty();

    std::vector<std::size_t> sizes;
    for (const tabkit::Track* t : candidates) sizes.push_back(t->notes.size());
    const std::vector<tabkit::Stretch> stretches = tabkit::stretches_of(sizes);
    // One slot per stretch: scans running side by side never write to the same element, so they
    // need no lock.
    std::vector<ChannelSet> stretch_sets(stretches.size());
    auto scan = [&](std::size_t i) {
        const tabkit::Stretch& s = stretches[i];
        const tabkit::Note* track_notes = candidates[s.part]->notes.data();
        stretch_sets[i] = channels_of(track_notes + s.first, track_notes + s.end);
    };
    tabkit::for_each_stretch(stretches, scan);
    std::vector<ChannelSet> sets(candidates.size());
    // A track may be cut into several stretches, so their sets are joined here, after the scans.
    // One stretch with 0x0001 and another with 0x0200 make 0x0201 for their track.
    for (std::size_t i = 0; i < stretches.size(); ++i)
        sets[stretches[i].part] = ChannelSet(sets[stretches[i].part] | stretch_sets[i]);
    ChannelSet played = 0;
    for (ChannelSet s : sets) played = ChannelSet(played | s);
    // Must come before the erasing below, as it reports on the notes as they were. If it throws,
    // the candidates still have their notes, but tracks not chosen are already empty.
    check_channels(song, choice, played);

    // Only a track playing a channel left out has notes to lose.
    each_track([&](std::size_t i) {
        // With kept at 0xFDFF, a track with 0x0201 leaves 0x0200 and is filtered, while one with
        // 0x0001 leaves 0 and is not walked again.
        if ((sets[i] & ~kept) == 0) return;
        // The notes that remain keep their order.
        std::erase_if(candidates[i]->notes, [kept](const tabkit::Note& n) {
            return (kept & (1u << (n.channel & 0x0F))) == 0;
        });
    });
    return nonempty();
}

}  // namespace korvala
