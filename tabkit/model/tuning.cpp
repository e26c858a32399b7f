// Note names, named tunings and the string names of the tab lines.

#include "tabkit/model/tuning.h"

#include <algorithm>
#include <charconv>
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

std::string tuning_names() {
    std::string names;
    for (const Tuning& t : named_tunings()) names += (names.empty() ? "" : ", ") + t.name;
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

Tuning parse_note_list(std::string_view text) {
    auto parts = split(text, ',');
    if (parts.size() != 6)
        throw std::invalid_argument("tuning " + quoted(text) + ": " + std::to_string(parts.size()) +
                                    " notes, expected six low to high");
    Tuning t{"custom", {}};
    for (std::size_t i = 0; i < 6; i++) {
        try {
            t.open[i] = parse_note(parts[i]);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("tuning " + quoted(text) + ", string " + std::to_string(i + 1) +
                                        ": " + e.what());
        }
        if (i > 0 && t.open[i] < t.open[i - 1])
            throw std::invalid_argument("tuning " + quoted(text) + ": " + note_name(t.open[i]) +
                                        " is lower than " + note_name(t.open[i - 1]) +
                                        " before it; give the strings low to high");
    }
    return t;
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
    if (letter < 'a' || letter > 'g') throw bad("expected a name such as E2 or a MIDI number such as 40");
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

const std::vector<Tuning>& named_tunings() {
    static const std::vector<Tuning> tunings = {
        {"standard", {40, 45, 50, 55, 59, 64}},          // E2 A2 D3 G3 B3 E4
        {"drop-d", {38, 45, 50, 55, 59, 64}},            // D2 A2 D3 G3 B3 E4
        {"open-g", {38, 43, 50, 55, 59, 62}},            // D2 G2 D3 G3 B3 D4
        {"dadgad", {38, 45, 50, 55, 57, 62}},            // D2 A2 D3 G3 A3 D4, once "d-modal"
        {"open-d", {38, 45, 50, 54, 57, 62}},            // D2 A2 D3 F#3 A3 D4
        {"open-e", {40, 47, 52, 56, 59, 64}},            // E2 B2 E3 G#3 B3 E4
        {"open-a", {40, 45, 52, 57, 61, 64}},            // E2 A2 E3 A3 C#4 E4
        {"open-c", {36, 43, 48, 55, 60, 64}},            // C2 G2 C3 G3 C4 E4
        {"half-step-down", {39, 44, 49, 54, 58, 63}},    // D#2 G#2 C#3 F#3 A#3 D#4
        {"whole-step-down", {38, 43, 48, 53, 57, 62}},   // D2 G2 C3 F3 A3 D4
        {"drop-c", {36, 43, 48, 53, 57, 62}},            // C2 G2 C3 F3 A3 D4
        {"drop-b", {35, 42, 47, 52, 56, 61}},            // B1 F#2 B2 E3 G#3 C#4
    };
    return tunings;
}

Tuning parse_tuning(std::string_view text) {
    if (text.find(',') != std::string_view::npos) return parse_note_list(text);
    // "open G" and "Drop_D" as players and file names write them.
    std::string name = lower(text);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '_'; }, '-');
    if (name == "d-modal") name = "dadgad";  // its name before players' names were taken
    for (const Tuning& t : named_tunings())
        if (t.name == name) return t;
    throw std::invalid_argument("unknown tuning " + quoted(text) + ": give one of " + tuning_names() +
                                ", or six notes low to high such as D2,A2,D3,G3,A3,D4");
}

std::string spoken_name(std::string_view name) {
    auto note_letters = [](std::string_view w) {
        return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'g'; });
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
    for (int pitch : tuning.open) out += (out.empty() ? "" : " ") + note_name(pitch);
    return out;
}

std::array<std::string, 6> string_labels(const Tuning& tuning) {
    std::array<std::string, 6> labels;
    std::size_t width = 0;
    for (std::size_t s = 0; s < 6; s++) {
        int pitch = tuning.open[s];
        labels[s] = kPitchClass[std::size_t(pitch - 12 * floor_div(pitch, 12))];
        width = std::max(width, labels[s].size());
    }
    if (labels[5] == "E") labels[5] = "e";
    for (std::string& l : labels) l.resize(width, ' ');
    return labels;
}

}  // namespace tabkit
