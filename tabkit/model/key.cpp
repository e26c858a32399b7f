// Spelling walks the line of fifths (... Bb F C G D A E B F# ...): a key's
// notes are seven neighbours on it, and a pitch outside them is written as
// the one of its names nearest to them.

#include "tabkit/model/key.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tabkit {

namespace {

constexpr int kDrumChannel = 9;

// The pitch class's place on the line of fifths, C at 0, in [low, low + 11].
int fifths_position(int pitch_class, int low) {
    int p = (7 * pitch_class) % 12;  // 7 * 7 = 49 = 1 (mod 12): a fifth up is seven semitones
    p = ((p - low) % 12 + 12) % 12 + low;
    return p;
}

Spelling spelling_at(int position) {
    static constexpr std::array<char, 7> kLetters{'F', 'C', 'G', 'D', 'A', 'E', 'B'};
    const int from_f = position + 1;
    const int letter = ((from_f % 7) + 7) % 7;
    const int alter = (from_f - letter) / 7;
    return {kLetters[std::size_t(letter)], alter};
}

std::string spelled_text(const Spelling& s) {
    std::string text(1, s.step);
    if (s.alter > 0) text.append(std::size_t(s.alter), '#');
    if (s.alter < 0) text.append(std::size_t(-s.alter), 'b');
    return text;
}

// Krumhansl and Kessler's probe-tone ratings, tonic first.
constexpr std::array<double, 12> kMajorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                               2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                               2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double correlation(const std::array<double, 12>& weights, const std::array<double, 12>& profile,
                   int tonic) {
    double mean_w = 0, mean_p = 0;
    for (int i = 0; i < 12; ++i) {
        mean_w += weights[std::size_t(i)] / 12;
        mean_p += profile[std::size_t(i)] / 12;
    }
    double num = 0, dw = 0, dp = 0;
    for (int pc = 0; pc < 12; ++pc) {
        const double w = weights[std::size_t(pc)] - mean_w;
        const double p = profile[std::size_t((pc - tonic + 12) % 12)] - mean_p;
        num += w * p;
        dw += w * w;
        dp += p * p;
    }
    return dw == 0 || dp == 0 ? 0 : num / std::sqrt(dw * dp);
}

// The signature of a major key on tonic, or a minor one: F# rather than Gb
// major, Eb rather than D# minor, as the fewest accidentals go.
Key key_on(int tonic, bool minor) {
    if (!minor) return {fifths_position(tonic, -5), false};
    return {fifths_position((tonic + 3) % 12, -6), true};
}

}  // namespace

Spelling spell(int pitch_class, const Key& key) {
    pitch_class = ((pitch_class % 12) + 12) % 12;
    // Twelve neighbours around the key's seven: a major key's window reaches
    // four flats below its signature, a minor key's three, so its leading
    // note is sharp.
    const int low = key.fifths - (key.minor ? 3 : 4);
    int position = fifths_position(pitch_class, low);
    if (position > 12) position -= 12;  // no double sharps: E# and B# at most
    if (position < -8) position += 12;  // nor double flats: Fb and Cb at most
    return spelling_at(position);
}

std::string pitch_class_name(int pitch_class, const Key& key) {
    return spelled_text(spell(pitch_class, key));
}

std::string key_name(const Key& key) {
    const int tonic_position = key.fifths + (key.minor ? 3 : 0);
    return spelled_text(spelling_at(tonic_position)) + (key.minor ? " minor" : " major");
}

Key key_from_signature(int sharps_or_flats, bool minor) {
    return {std::clamp(sharps_or_flats, -7, 7), minor};
}

Key estimate_key(const Track& track, int division) {
    const double cap = division > 0 ? 4.0 * division : 1.0;
    std::array<double, 12> weights{};
    bool any = false;
    for (const Note& n : track.notes) {
        if (n.channel == kDrumChannel) continue;
        weights[n.pitch % 12] += std::min(double(n.length), cap) + (division > 0 ? 0 : 1);
        any = true;
    }
    if (!any) return {};
    Key best;
    double best_r = -2;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (bool minor : {false, true}) {
            const double r = correlation(weights, minor ? kMinorProfile : kMajorProfile, tonic);
            if (r > best_r + 1e-12) {
                best_r = r;
                best = key_on(tonic, minor);
            }
        }
    }
    return best;
}

std::vector<KeySignature> track_keys(const Song& song, const Track& track) {
    if (!song.key_signatures.empty()) return song.key_signatures;
    return {{0, estimate_key(track, song.division)}};
}

const KeySignature& key_at(const std::vector<KeySignature>& keys, Tick tick) {
    auto after = std::upper_bound(keys.begin(), keys.end(), tick,
                                  [](Tick t, const KeySignature& k) { return t < k.tick; });
    return after == keys.begin() ? keys.front() : *(after - 1);
}

}  // namespace tabkit
