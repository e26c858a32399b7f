// The chord namer: each quality is a set of intervals over its root that must
// sound and a set that may. Every pitch class that sounds is tried as the
// root, and the readings that fit are ranked.

#include "tabkit/model/harmony.h"

#include <array>
#include <bit>

#include "tabkit/model/key.h"

namespace tabkit {

namespace {

constexpr unsigned bits(std::initializer_list<int> intervals) {
    unsigned mask = 0;
    for (int i : intervals) mask |= 1u << i;
    return mask;
}

struct QualityShape {
    ChordQuality quality;
    unsigned required;  // intervals over the root, bit 0 the root itself
    unsigned optional;
    const char* suffix;
    const char* kind;
};

// In the order a tie between two readings goes: the simpler first.
constexpr std::array<QualityShape, 22> kShapes{{
    {ChordQuality::Major, bits({0, 4, 7}), 0, "", "major"},
    {ChordQuality::Minor, bits({0, 3, 7}), 0, "m", "minor"},
    {ChordQuality::Power, bits({0, 7}), 0, "5", "power"},
    {ChordQuality::Seventh, bits({0, 4, 10}), bits({7}), "7", "dominant"},
    {ChordQuality::MinorSeventh, bits({0, 3, 10}), bits({7}), "m7", "minor-seventh"},
    {ChordQuality::MajorSeventh, bits({0, 4, 11}), bits({7}), "maj7", "major-seventh"},
    {ChordQuality::Sus4, bits({0, 5, 7}), 0, "sus4", "suspended-fourth"},
    {ChordQuality::Sus2, bits({0, 2, 7}), 0, "sus2", "suspended-second"},
    {ChordQuality::Sixth, bits({0, 4, 9}), bits({7}), "6", "major-sixth"},
    {ChordQuality::MinorSixth, bits({0, 3, 9}), bits({7}), "m6", "minor-sixth"},
    {ChordQuality::Diminished, bits({0, 3, 6}), 0, "dim", "diminished"},
    {ChordQuality::Augmented, bits({0, 4, 8}), 0, "aug", "augmented"},
    {ChordQuality::DiminishedSeventh, bits({0, 3, 6, 9}), 0, "dim7", "diminished-seventh"},
    {ChordQuality::HalfDiminished, bits({0, 3, 6, 10}), 0, "m7b5", "half-diminished"},
    {ChordQuality::MinorMajorSeventh, bits({0, 3, 11}), bits({7}), "mMaj7", "major-minor"},
    {ChordQuality::SeventhSus4, bits({0, 5, 10}), bits({7}), "7sus4", "suspended-fourth"},
    {ChordQuality::Add9, bits({0, 2, 4}), bits({7}), "add9", "major"},
    {ChordQuality::Ninth, bits({0, 2, 4, 10}), bits({7}), "9", "dominant-ninth"},
    {ChordQuality::MinorNinth, bits({0, 2, 3, 10}), bits({7}), "m9", "minor-ninth"},
    {ChordQuality::MajorNinth, bits({0, 2, 4, 11}), bits({7}), "maj9", "major-ninth"},
    {ChordQuality::Eleventh, bits({0, 2, 5, 10}), bits({4, 7}), "11", "dominant-11th"},
    {ChordQuality::Thirteenth, bits({0, 4, 9, 10}), bits({2, 7}), "13", "dominant-13th"},
}};

const QualityShape& shape_of(ChordQuality q) {
    for (const QualityShape& s : kShapes)
        if (s.quality == q) return s;
    return kShapes[0];
}

// The pitch classes seen from root: bit i set when root + i sounds.
unsigned over_root(unsigned pitch_classes, int root) {
    const unsigned mask = pitch_classes & 0xFFFu;
    return ((mask >> root) | (mask << (12 - root))) & 0xFFFu;
}

}  // namespace

namespace {

std::optional<ChordSymbol> identify_uncached(unsigned pitch_classes, int bass) {
    const int distinct = std::popcount(pitch_classes);
    if (distinct < 2) return std::nullopt;
    std::optional<ChordSymbol> best;
    int best_score = 0;
    for (int root = 0; root < 12; ++root) {
        if (!(pitch_classes >> root & 1u)) continue;
        const unsigned heard = over_root(pitch_classes, root);
        for (std::size_t i = 0; i < kShapes.size(); ++i) {
            const QualityShape& s = kShapes[i];
            if ((heard & s.required) != s.required || (heard & ~(s.required | s.optional)) != 0)
                continue;
            if (s.quality != ChordQuality::Power && distinct < 3)
                continue;  // an interval names no chord
            const int missing = std::popcount(s.optional & ~heard);
            const int score = (root == bass ? 1000 : 0) - 100 * missing - int(i);
            if (!best || score > best_score) {
                best = ChordSymbol{root, bass, s.quality};
                best_score = score;
            }
        }
    }
    return best;
}

}  // namespace

// Each thread keeps what it found by pitch classes and bass: a song repeats
// few chords, and a writer names every column. 0 in the table: not yet
// asked; else 1 + quality, with the root in the upper bits, or 0xFF for none.
std::optional<ChordSymbol> identify_chord(unsigned pitch_classes, int bass) {
    pitch_classes &= 0xFFFu;
    bass = ((bass % 12) + 12) % 12;
    thread_local std::array<uint16_t, 4096 * 12> known{};
    uint16_t& slot = known[std::size_t(pitch_classes) * 12 + std::size_t(bass)];
    if (slot == 0) {
        const std::optional<ChordSymbol> found = identify_uncached(pitch_classes, bass);
        slot =
            found ? uint16_t(1 + unsigned(found->quality) + (unsigned(found->root) << 8)) : 0xFFFF;
    }
    if (slot == 0xFFFF) return std::nullopt;
    return ChordSymbol{slot >> 8, bass, ChordQuality((slot & 0xFF) - 1)};
}

std::optional<ChordSymbol> identify_chord(std::span<const uint8_t> pitches) {
    if (pitches.empty()) return std::nullopt;
    unsigned mask = 0;
    uint8_t lowest = pitches.front();
    for (uint8_t p : pitches) {
        mask |= 1u << (p % 12);
        if (p < lowest) lowest = p;
    }
    return identify_chord(mask, lowest % 12);
}

std::optional<ChordSymbol> column_chord(const Track& track, const Column& column) {
    std::array<uint8_t, 32> pitches{};
    std::size_t n = 0;
    for (uint32_t i = column.first; i < column.first + column.count && n < pitches.size(); i++)
        pitches[n++] = track.notes[i].pitch;
    return identify_chord(std::span(pitches.data(), n));
}

const char* quality_suffix(ChordQuality quality) { return shape_of(quality).suffix; }

const char* musicxml_kind(ChordQuality quality) { return shape_of(quality).kind; }

std::string chord_text(const ChordSymbol& chord, const Key& key) {
    std::string text = pitch_class_name(chord.root, key) + quality_suffix(chord.quality);
    if (chord.bass != chord.root) text += "/" + pitch_class_name(chord.bass, key);
    return text;
}

}  // namespace tabkit
