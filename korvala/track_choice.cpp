// Track and channel choice. Notes are removed in place rather than copied,
// so a chosen track costs no second copy of its notes.

#include "track_choice.h"

#include <algorithm>
#include <array>
#include <string>

#include "errors.h"

namespace korvala {

namespace {

constexpr int kDrumChannel = 10;  // as musicians count channels

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string number_list(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) {
        if (!out.empty()) out += ',';
        out += std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

void check_tracks(const tabkit::Song& song, const std::vector<int>& wanted) {
    for (int n : wanted)
        if (n > int(song.tracks.size()))
            throw UsageError("--tracks: " + song.file_name + " has no track " + std::to_string(n) +
                             " (its tracks are 1 to " + std::to_string(song.tracks.size()) + ")");
}

bool track_chosen(const TrackChoice& c, const tabkit::Track& t) {
    return c.tracks.empty() || contains(c.tracks, t.number);
}

// Channels (1 to 16) the chosen tracks play.
std::vector<int> channels_played(const tabkit::Song& song, const TrackChoice& c) {
    std::array<bool, 16> seen{};
    for (const tabkit::Track& t : song.tracks)
        if (track_chosen(c, t))
            for (const tabkit::Note& n : t.notes) seen[n.channel & 0x0F] = true;
    std::vector<int> out;
    for (int ch = 0; ch < 16; ++ch)
        if (seen[std::size_t(ch)]) out.push_back(ch + 1);
    return out;
}

void check_channels(const tabkit::Song& song, const TrackChoice& c) {
    std::vector<int> played = channels_played(song, c);
    for (int ch : c.channels)
        if (!contains(played, ch))
            throw UsageError("--channels: no note on channel " + std::to_string(ch) +
                             (c.tracks.empty() ? "" : " in the chosen tracks") + " of " +
                             song.file_name + " (channels with notes: " + number_list(played) + ")");
}

}  // namespace

std::vector<const tabkit::Track*> choose_tracks(tabkit::Song& song, const TrackChoice& choice) {
    check_tracks(song, choice.tracks);
    check_channels(song, choice);
    bool drums = choice.drums || contains(choice.channels, kDrumChannel);
    auto dropped = [&](const tabkit::Note& n) {
        int ch = (n.channel & 0x0F) + 1;
        if (!choice.channels.empty() && !contains(choice.channels, ch)) return true;
        return ch == kDrumChannel && !drums;
    };
    std::vector<const tabkit::Track*> chosen;
    for (tabkit::Track& t : song.tracks) {
        if (!track_chosen(choice, t)) {
            t.notes = {};
            continue;
        }
        std::erase_if(t.notes, dropped);
        if (!t.notes.empty()) chosen.push_back(&t);
    }
    return chosen;
}

}  // namespace korvala
