// Note names, the instruments and their tunings, and the string names of
// the tab lines.

#include "tabkit/model/tuning.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

namespace tabkit {

namespace {

constexpr std::array<const char*, 12> kPitchClass = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};

int floor_div(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Whole text as a decimal integer, or false.
bool parse_int(std::string_view text, int& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string tuning_names(const Instrument& instrument) {
    std::string names;
    for (const Tuning& t : instrument.tunings) names += (names.empty() ? "" : ", ") + t.name;
    return names;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

Tuning parse_note_list(std::string_view text, const Instrument* instrument, bool six_only) {
    auto parts = split(text, ',');
    if (six_only && parts.size() != 6)
        throw std::invalid_argument("tuning " + quoted(text) + ": " + std::to_string(parts.size()) +
                                    " notes, expected six low to high");
    if (instrument && parts.size() != instrument->strings())
        throw std::invalid_argument("tuning " + quoted(text) + ": " + std::to_string(parts.size()) +
                                    " notes, but the " + instrument->name + " has " +
                                    std::to_string(instrument->strings()) + " strings");
    if (parts.size() < std::size_t(kMinStrings) || parts.size() > std::size_t(kMaxStrings))
        throw std::invalid_argument("tuning " + quoted(text) + ": " + std::to_string(parts.size()) +
                                    " notes, expected " + std::to_string(kMinStrings) + " to " +
                                    std::to_string(kMaxStrings) + " low to high");
    const Instrument& owner = instrument ? *instrument : instrument_for_strings(parts.size());
    Tuning t{"custom", std::vector<int>(parts.size()), owner.name, owner.tunings.front().starts};
    // A re-entrant instrument's strings go in its own order, as its standard tuning lists them.
    const std::vector<int>& standard = owner.tunings.front().open;
    const bool ascending = std::is_sorted(standard.begin(), standard.end());
    for (std::size_t i = 0; i < parts.size(); i++) {
        try {
            t.open[i] = parse_note(parts[i]);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("tuning " + quoted(text) + ", string " +
                                        std::to_string(i + 1) + ": " + e.what());
        }
        if (ascending && i > 0 && t.open[i] < t.open[i - 1])
            throw std::invalid_argument("tuning " + quoted(text) + ": " + note_name(t.open[i]) +
                                        " is lower than " + note_name(t.open[i - 1]) +
                                        " before it; give the strings low to high");
    }
    return t;
}

std::string instrument_names() {
    std::string names;
    for (const Instrument& i : instruments()) names += (names.empty() ? "" : ", ") + i.name;
    return names;
}

}  // namespace

std::string note_name(int pitch) {
    return kPitchClass[std::size_t(pitch - 12 * floor_div(pitch, 12))] +
           std::to_string(floor_div(pitch, 12) - 1);
}

int parse_note(std::string_view text) {
    auto bad = [&](const char* why) {
        return std::invalid_argument(quoted(text) + " is not a note: " + why);
    };
    int value = 0;
    if (parse_int(text, value)) {
        if (value < 0 || value > 127) throw bad("MIDI numbers run from 0 to 127");
        return value;
    }
    static constexpr int kLetterPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a..g
    if (text.empty()) throw bad("expected a name such as E2 or a MIDI number such as 40");
    char letter = char(text[0] | 0x20);
    if (letter < 'a' || letter > 'g')
        throw bad("expected a name such as E2 or a MIDI number such as 40");
    int pitch = kLetterPitch[letter - 'a'];
    std::string_view rest = text.substr(1);
    if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
        pitch += rest[0] == '#' ? 1 : -1;
        rest.remove_prefix(1);
    }
    int octave = 0;
    if (!parse_int(rest, octave)) throw bad("the octave is missing (E2, not E)");
    if (octave < -1 || octave > 9) throw bad("the octave runs from -1 to 9");
    value = 12 * (octave + 1) + pitch;
    if (value < 0 || value > 127) throw bad("it lies outside MIDI's 0 to 127");
    return value;
}

namespace {

Tuning tuning(const char* name, std::vector<int> open, const char* instrument,
              std::vector<int> starts = {}) {
    return {name, std::move(open), instrument, std::move(starts)};
}

std::vector<Instrument> make_instruments() {
    using C = Clef;
    const std::vector<int> banjo_starts = {5, 0, 0, 0, 0};  // the short fifth string
    // One instrument a row, one tuning a line beside its notes.
    // clang-format off
    std::vector<Instrument> all = {
        {"guitar", "six-string guitar",
         {tuning("standard", {40, 45, 50, 55, 59, 64}, "guitar"),          // E2 A2 D3 G3 B3 E4
          tuning("drop-d", {38, 45, 50, 55, 59, 64}, "guitar"),            // D2 A2 D3 G3 B3 E4
          tuning("open-g", {38, 43, 50, 55, 59, 62}, "guitar"),            // D2 G2 D3 G3 B3 D4
          tuning("dadgad", {38, 45, 50, 55, 57, 62}, "guitar"),            // D2 A2 D3 G3 A3 D4, once "d-modal"
          tuning("open-d", {38, 45, 50, 54, 57, 62}, "guitar"),            // D2 A2 D3 F#3 A3 D4
          tuning("open-e", {40, 47, 52, 56, 59, 64}, "guitar"),            // E2 B2 E3 G#3 B3 E4
          tuning("open-a", {40, 45, 52, 57, 61, 64}, "guitar"),            // E2 A2 E3 A3 C#4 E4
          tuning("open-c", {36, 43, 48, 55, 60, 64}, "guitar"),            // C2 G2 C3 G3 C4 E4
          tuning("half-step-down", {39, 44, 49, 54, 58, 63}, "guitar"),    // D#2 G#2 C#3 F#3 A#3 D#4
          tuning("whole-step-down", {38, 43, 48, 53, 57, 62}, "guitar"),   // D2 G2 C3 F3 A3 D4
          tuning("drop-c", {36, 43, 48, 53, 57, 62}, "guitar"),            // C2 G2 C3 F3 A3 D4
          tuning("drop-b", {35, 42, 47, 52, 56, 61}, "guitar")},           // B1 F#2 B2 E3 G#3 C#4
         21, 4, C::TrebleOctaveDown, "E"},
        {"guitar7", "seven-string guitar",
         {tuning("standard", {35, 40, 45, 50, 55, 59, 64}, "guitar7"),     // B1 E2 A2 D3 G3 B3 E4
          tuning("drop-a", {33, 40, 45, 50, 55, 59, 64}, "guitar7"),       // A1 E2 A2 D3 G3 B3 E4
          tuning("half-step-down", {34, 39, 44, 49, 54, 58, 63}, "guitar7")},
         24, 4, C::TrebleOctaveDown, "E"},
        {"guitar8", "eight-string guitar",
         {tuning("standard", {30, 35, 40, 45, 50, 55, 59, 64}, "guitar8"), // F#1 B1 E2 A2 D3 G3 B3 E4
          tuning("drop-e", {28, 35, 40, 45, 50, 55, 59, 64}, "guitar8")},  // E1 B1 E2 A2 D3 G3 B3 E4
         24, 4, C::TrebleOctaveDown, "E"},
        {"baritone", "baritone guitar",
         {tuning("standard", {35, 40, 45, 50, 54, 59}, "baritone"),        // B1 E2 A2 D3 F#3 B3
          tuning("a-standard", {33, 38, 43, 48, 52, 57}, "baritone"),      // A1 D2 G2 C3 E3 A3
          tuning("drop-a", {33, 40, 45, 50, 54, 59}, "baritone")},         // A1 E2 A2 D3 F#3 B3
         24, 4, C::TrebleOctaveDown, "B"},
        {"12-string", "twelve-string guitar, as its six courses",
         {tuning("standard", {40, 45, 50, 55, 59, 64}, "12-string"),
          tuning("drop-d", {38, 45, 50, 55, 59, 64}, "12-string"),
          tuning("open-g", {38, 43, 50, 55, 59, 62}, "12-string")},
         18, 4, C::TrebleOctaveDown, "E"},
        {"bass", "four-string bass",
         {tuning("standard", {28, 33, 38, 43}, "bass"),                    // E1 A1 D2 G2
          tuning("drop-d", {26, 33, 38, 43}, "bass"),                      // D1 A1 D2 G2
          tuning("half-step-down", {27, 32, 37, 42}, "bass"),              // D#1 G#1 C#2 F#2
          tuning("drop-c", {24, 31, 36, 41}, "bass")},                     // C1 G1 C2 F2
         20, 3, C::BassOctaveDown, ""},
        {"bass5", "five-string bass",
         {tuning("standard", {23, 28, 33, 38, 43}, "bass5"),               // B0 E1 A1 D2 G2
          tuning("high-c", {28, 33, 38, 43, 48}, "bass5")},                // E1 A1 D2 G2 C3
         24, 3, C::BassOctaveDown, ""},
        {"bass6", "six-string bass",
         {tuning("standard", {23, 28, 33, 38, 43, 48}, "bass6")},          // B0 E1 A1 D2 G2 C3
         24, 3, C::BassOctaveDown, ""},
        {"ukulele", "ukulele",
         {tuning("standard", {67, 60, 64, 69}, "ukulele"),                 // G4 C4 E4 A4, re-entrant
          tuning("low-g", {55, 60, 64, 69}, "ukulele"),                    // G3 C4 E4 A4
          tuning("d-tuning", {69, 62, 66, 71}, "ukulele")},                // A4 D4 F#4 B4, re-entrant
         15, 5, C::Treble, ""},
        {"mandolin", "mandolin, as its four courses",
         {tuning("standard", {55, 62, 69, 76}, "mandolin")},               // G3 D4 A4 E5
         17, 5, C::Treble, ""},
        {"tenor-banjo", "four-string tenor banjo",
         {tuning("standard", {48, 55, 62, 69}, "tenor-banjo"),             // C3 G3 D4 A4
          tuning("irish", {43, 50, 57, 64}, "tenor-banjo")},               // G2 D3 A3 E4
         19, 5, C::TrebleOctaveDown, ""},
        {"banjo", "five-string banjo (the fifth string from fret 5)",
         {tuning("standard", {67, 50, 55, 59, 62}, "banjo", banjo_starts), // G4 D3 G3 B3 D4, open G
          tuning("double-c", {67, 48, 55, 60, 62}, "banjo", banjo_starts), // G4 C3 G3 C4 D4
          tuning("open-d", {66, 50, 54, 57, 62}, "banjo", banjo_starts),   // F#4 D3 F#3 A3 D4
          tuning("g-modal", {67, 50, 55, 60, 62}, "banjo", banjo_starts)}, // G4 D3 G3 C4 D4
         22, 4, C::TrebleOctaveDown, "*"},
    };
    // clang-format on
    return all;
}

}  // namespace

const std::vector<Instrument>& instruments() {
    static const std::vector<Instrument> all = make_instruments();
    return all;
}

const Instrument& instrument_named(std::string_view name) {
    const std::string wanted = lower(name);
    for (const Instrument& i : instruments())
        if (i.name == wanted) return i;
    throw std::invalid_argument("unknown instrument " + quoted(name) + ": give one of " +
                                instrument_names());
}

const Instrument& instrument_of(const Tuning& tuning) {
    for (const Instrument& i : instruments())
        if (i.name == tuning.instrument) return i;
    return instruments().front();
}

const Instrument& instrument_for_program(int program) {
    if (program >= 32 && program <= 39)
        return instrument_named("bass");  // acoustic bass .. synth bass 2
    if (program == 105) return instrument_named("banjo");
    return instruments().front();
}

const Instrument& instrument_for_strings(std::size_t strings) {
    static constexpr const char* kByCount[] = {"bass", "bass5", "guitar", "guitar7", "guitar8"};
    static_assert(std::size(kByCount) == std::size_t(kMaxStrings - kMinStrings + 1));
    if (strings < std::size_t(kMinStrings) || strings > std::size_t(kMaxStrings))
        throw std::invalid_argument(std::to_string(strings) + " strings: an instrument has " +
                                    std::to_string(kMinStrings) + " to " +
                                    std::to_string(kMaxStrings));
    return instrument_named(kByCount[strings - std::size_t(kMinStrings)]);
}

const std::vector<Tuning>& named_tunings() { return instruments().front().tunings; }

namespace {

Tuning parse(std::string_view text, const Instrument* instrument, bool six_only) {
    if (text.find(',') != std::string_view::npos)
        return parse_note_list(text, instrument, six_only);
    // "open G" and "Drop_D" as players and file names write them.
    std::string name = lower(text);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || c == '_'; }, '-');
    const Instrument& guitar = instruments().front();
    if (six_only) instrument = &guitar;
    // Its name before players' names were taken.
    if (name == "d-modal" && (instrument == nullptr || instrument == &guitar)) name = "dadgad";
    auto find = [&](const Instrument& i) -> const Tuning* {
        for (const Tuning& t : i.tunings)
            if (t.name == name) return &t;
        return nullptr;
    };
    if (instrument && !six_only) {
        if (const Tuning* t = find(*instrument)) return *t;
        throw std::invalid_argument("unknown tuning " + quoted(text) + " for the " +
                                    instrument->name + ": give one of " +
                                    tuning_names(*instrument) + ", or " +
                                    std::to_string(instrument->strings()) + " notes low to high");
    }
    for (const Instrument& i : instruments()) {
        if (six_only && &i != &guitar) break;
        if (const Tuning* t = find(i)) return *t;
    }
    throw std::invalid_argument(
        "unknown tuning " + quoted(text) + ": give one of " + tuning_names(guitar) +
        (six_only ? ", or six notes" : ", another instrument's, or 4 to 8 notes") +
        " low to high such as D2,A2,D3,G3,A3,D4");
}

}  // namespace

Tuning parse_tuning(std::string_view text, const Instrument* instrument) {
    return parse(text, instrument, false);
}

Tuning parse_six_string_tuning(std::string_view text) { return parse(text, nullptr, true); }

std::string spoken_name(std::string_view name) {
    auto note_letters = [](std::string_view w) {
        return !w.empty() &&
               std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'g'; });
    };
    std::string out;
    for (std::string_view word : split(name, '-')) {
        std::string w(word);
        // "d" of drop-d is the note D; "dadgad" is its strings' notes.
        if ((w.size() == 1 || w.size() >= 4) && note_letters(w))
            std::transform(w.begin(), w.end(), w.begin(), [](char c) { return char(c - 32); });
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

std::string tuning_notes(const Tuning& tuning) {
    std::string out;
    for (int pitch : tuning.open) {
        if (!out.empty()) out += ' ';
        out += note_name(pitch);
    }
    return out;
}

std::vector<std::string> string_labels(const Tuning& tuning) {
    std::vector<std::string> labels(tuning.strings());
    std::size_t width = 0;
    for (std::size_t s = 0; s < labels.size(); s++) {
        int pitch = tuning.open[s];
        labels[s] = kPitchClass[std::size_t(pitch - 12 * floor_div(pitch, 12))];
        width = std::max(width, labels[s].size());
    }
    const std::string& lower_highest = instrument_of(tuning).lower_highest;
    if (!labels.empty() && !lower_highest.empty()) {
        // The last of the highest pitch: the banjo's fifth string, a guitar's top E.
        std::size_t top = 0;
        for (std::size_t s = 0; s < labels.size(); s++)
            if (tuning.open[s] >= tuning.open[top]) top = s;
        if (lower_highest == "*" || labels[top] == lower_highest) labels[top] = lower(labels[top]);
    }
    for (std::string& l : labels) l.resize(width, ' ');
    return labels;
}

}  // namespace tabkit
