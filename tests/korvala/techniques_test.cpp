// Playing techniques read back from MIDI files written for the purpose: what
// korvala's JSON lists for each note, and what must stay plain.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "run_program.h"
#include "schema_check.h"

namespace {

const std::string kScratch = SCRATCH_ROOT;
constexpr uint16_t kDivision = 480;

// Channel messages at absolute ticks, made into one track's events in time
// order (offs before ons at the same tick, as a sequencer writes them).
class Timeline {
  public:
    Timeline& at(uint32_t tick, Bytes message, int order = 1) {
        events_.push_back({tick, order, std::move(message)});
        return *this;
    }
    Timeline& program(uint32_t tick, uint8_t program, uint8_t channel = 0) {
        return at(tick, {uint8_t(0xC0 | channel), program}, 0);
    }
    Timeline& note(uint32_t tick, uint8_t pitch, uint8_t velocity, uint32_t length,
                   uint8_t channel = 0) {
        at(tick, {uint8_t(0x90 | channel), pitch, velocity}, 2);
        return at(tick + length, {uint8_t(0x80 | channel), pitch, 0}, 0);
    }
    // The wheel in cents for a range of range_cents.
    Timeline& wheel(uint32_t tick, int cents, int range_cents = 200, uint8_t channel = 0) {
        int v = 8192 + (cents >= 0 ? cents * 8191 / range_cents : cents * 8192 / range_cents);
        return at(tick, {uint8_t(0xE0 | channel), uint8_t(v & 0x7F), uint8_t(v >> 7)}, 1);
    }
    Timeline& controller(uint32_t tick, uint8_t number, uint8_t value, uint8_t channel = 0) {
        return at(tick, {uint8_t(0xB0 | channel), number, value}, 0);
    }
    // Pitch-bend sensitivity through registered parameter 0,0.
    Timeline& bend_range(uint32_t tick, uint8_t semitones, uint8_t channel = 0) {
        controller(tick, 101, 0, channel);
        controller(tick, 100, 0, channel);
        return controller(tick, 6, semitones, channel);
    }
    Bytes file() const {
        auto sorted = events_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        Bytes events;
        uint32_t last = 0;
        for (const Event& e : sorted) {
            append(events, {vlq(e.tick - last), e.message});
            last = e.tick;
        }
        append(events, {end_of_track()});
        return smf(0, kDivision, {track(events)});
    }

  private:
    struct Event {
        uint32_t tick;
        int order;
        Bytes message;
    };
    std::vector<Event> events_;
};

constexpr uint8_t kCleanGuitar = 27, kMutedGuitar = 28, kHarmonics = 31, kPiano = 0;

// Each note's techniques as "type" or "type:kind:cents", joined by '+', in
// note order; and each note's string and fret.
struct Read {
    std::vector<std::string> techniques;
    std::vector<std::pair<int, int>> places;
};

Read read_back(const Bytes& midi, std::vector<std::string> args = {}) {
    // A folder a test: ctest runs the tests of this file side by side.
    ScratchDir dir(kScratch + "/techniques-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
    dir.write("riff.mid", midi);
    args.insert(args.begin(), {"--format", "json"});
    args.push_back("riff.mid");
    Run r = run_program(KORVALA, args, "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(schema_problems_of(dir, "riff.json", r.out), "");
    Read out;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    for (const auto& column : doc.at("tracks").at(0).at("columns"))
        for (const auto& n : column.at("notes")) {
            std::string text;
            for (const auto& t : n.value("techniques", nlohmann::json::array())) {
                if (!text.empty()) text += "+";
                text += t.at("type").get<std::string>();
                if (t.contains("kind")) text += ":" + t.at("kind").get<std::string>();
                if (t.contains("cents")) text += ":" + std::to_string(t.at("cents").get<int>());
                if (t.contains("direction")) text += ":" + t.at("direction").get<std::string>();
                if (t.contains("from")) text += ":" + t.at("from").get<std::string>();
            }
            out.techniques.push_back(text);
            out.places.emplace_back(n.value("string", 0), n.value("fret", -1));
        }
    return out;
}

// A full-step bend up and back under one note, on a given wheel range.
Timeline bend_and_release(int range_cents) {
    Timeline t;
    t.program(0, kCleanGuitar);
    if (range_cents != 200) t.bend_range(0, uint8_t(range_cents / 100));
    t.note(0, 67, 100, 960);
    for (auto [tick, cents] :
         {std::pair{120, 0}, {240, 100}, {360, 200}, {600, 200}, {720, 100}, {840, 0}})
        t.wheel(uint32_t(tick), cents, range_cents);
    return t;
}

// Pre-bent a tone at the onset, released in two steps.
Timeline pre_bend_and_release() {
    Timeline t;
    t.program(0, kCleanGuitar).wheel(0, 200).note(0, 69, 100, 960).wheel(480, 100).wheel(700, 0);
    return t;
}

// The wheel glides a tone up at the end of a note into the next, a tone higher.
Timeline slide_up_into_the_next() {
    Timeline t;
    t.program(0, kCleanGuitar).note(0, 62, 100, 480).wheel(300, 100).wheel(420, 200).wheel(480, 0);
    t.note(480, 64, 100, 480);
    return t;
}

TEST(KorvalaTechniques, ReadFromWheelControllersProgramsAndTiming) {
    const struct {
        const char* name;
        Timeline song;
        std::vector<std::string> want;
    } cases[] = {
        {"bend and release, two semitones a wheel",
         bend_and_release(200),
         {"bend:bend-release:200"}},
        {"bend and release, twelve semitones a wheel",
         bend_and_release(1200),
         {"bend:bend-release:200"}},
        {"pre-bend held",
         Timeline().program(0, kCleanGuitar).wheel(0, 100).note(0, 69, 100, 960),
         {"bend:pre-bend:100"}},
        {"pre-bend and release", pre_bend_and_release(), {"bend:pre-bend-release:200"}},
        {"vibrato by the wheel",
         [] {
             Timeline t;
             t.program(0, kCleanGuitar).note(0, 64, 100, 960);
             int k = 0;
             for (int c : {0, 30, 0, -30, 0, 30, 0, -30, 0}) t.wheel(uint32_t(60 + 90 * k++), c);
             return t;
         }(),
         {"vibrato"}},
        {"vibrato by the modulation wheel",
         Timeline()
             .program(0, kCleanGuitar)
             .controller(0, 1, 64)
             .note(0, 64, 100, 960)
             .controller(960, 1, 0),
         {"vibrato"}},
        {"slide up by the wheel into the next note", slide_up_into_the_next(), {"slide:up", ""}},
        {"slide in from below",
         Timeline()
             .program(0, kCleanGuitar)
             .wheel(0, -200)
             .note(0, 64, 100, 480)
             .wheel(60, -100)
             .wheel(120, 0),
         {"slide-in:below"}},
        {"hammer-on and pull-off trill",
         Timeline()
             .program(0, kCleanGuitar)
             .note(0, 60, 100, 120)
             .note(120, 62, 70, 120)
             .note(240, 60, 70, 120)
             .note(360, 62, 70, 120)
             .note(960, 64, 100, 240)
             .note(1440, 64, 100, 240),
         {"", "hammer-on", "pull-off", "hammer-on", "", ""}},
        {"palm-muted chug on the muted program",
         Timeline().program(0, kMutedGuitar).note(0, 40, 100, 200).note(240, 40, 100, 200),
         {"palm-mute", "palm-mute"}},
        {"chug of short repeats on a clean program",
         Timeline()
             .program(0, kCleanGuitar)
             .note(0, 40, 100, 60)
             .note(240, 40, 100, 60)
             .note(480, 40, 100, 60)
             .note(720, 40, 100, 60)
             .note(960, 52, 100, 480),
         {"palm-mute", "palm-mute", "palm-mute", "palm-mute", ""}},
        {"dead note on the muted program",
         Timeline().program(0, kMutedGuitar).note(0, 45, 1, 30),
         {"dead"}},
        {"natural harmonics",
         Timeline().program(0, kHarmonics).note(0, 52, 100, 480).note(480, 59, 100, 480),
         {"harmonic:natural", "harmonic:natural"}},
        {"a bent note on a second channel of the track",
         Timeline()
             .program(0, kCleanGuitar)
             .program(0, kCleanGuitar, 1)
             .note(0, 45, 100, 960)
             .note(0, 67, 100, 960, 1)
             .wheel(240, 100, 200, 1)
             .wheel(480, 200, 200, 1),
         {"", "bend:bend:200"}},
        // What must stay plain.
        {"legato on a piano",
         Timeline().program(0, kPiano).note(0, 60, 100, 120).note(120, 62, 70, 120),
         {"", ""}},
        {"the wheel moved and reset between notes",
         Timeline()
             .program(0, kCleanGuitar)
             .note(0, 64, 100, 240)
             .wheel(300, 200)
             .wheel(400, 0)
             .note(480, 64, 100, 240),
         {"", ""}},
        {"the wheel left up before a note",
         Timeline().program(0, kCleanGuitar).wheel(100, 200).note(480, 64, 100, 240),
         {""}},
        {"a sustain pedal",
         Timeline()
             .program(0, kCleanGuitar)
             .controller(0, 64, 127)
             .note(0, 64, 100, 240)
             .note(480, 67, 100, 240)
             .controller(960, 64, 0),
         {"", ""}},
        {"accented picking: loud on the beat, the rest softer",
         [] {
             Timeline t;
             t.program(0, kCleanGuitar);
             const uint8_t scale[] = {60, 62, 64, 65, 67, 65, 64, 62};
             for (uint32_t k = 0; k < 16; ++k)
                 t.note(k * 120, scale[k % 8], k % 4 == 0 ? 105 : 80, 119);
             return t;
         }(),
         std::vector<std::string>(16, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_back(c.song.file()).techniques, c.want);
    }
}

TEST(KorvalaTechniques, OffAndAllChooseTheTracks) {
    Timeline piano;
    piano.program(0, kPiano).note(0, 67, 100, 960).wheel(240, 100).wheel(480, 200);
    EXPECT_EQ(read_back(piano.file()).techniques, std::vector<std::string>{""});
    EXPECT_EQ(read_back(piano.file(), {"--techniques", "all"}).techniques,
              std::vector<std::string>{"bend:bend:200"});
    EXPECT_EQ(read_back(bend_and_release(200).file(), {"--techniques", "off"}).techniques,
              std::vector<std::string>{""});
}

// The duet's bass alone has one loud note after a soft one: the accents
// that tell its softer notes are picked lie in the guitar's track.
TEST(KorvalaTechniques, AccentsAreJudgedOverEveryTrackWhateverIsChosen) {
    ScratchDir dir(kScratch + "/techniques-accents");
    for (const char* tracks : {"3", "2,3"}) {
        SCOPED_TRACE(tracks);
        ::Run r = run_program(
            KORVALA, {"-f", "json", "--tracks", tracks, REALWORLD_DIR "/duet.mid"}, "", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("\"techniques\""), std::string::npos);
    }
}

TEST(KorvalaTechniques, PlacementPlaysWhatTheTechniqueNeeds) {
    // E4 is the open top string: bent or shaken, it needs a fret (B string 5).
    Timeline vibrato;
    vibrato.program(0, kCleanGuitar).note(0, 64, 100, 960);
    int k = 0;
    for (int c : {0, 30, 0, -30, 0, 30, 0, -30, 0}) vibrato.wheel(uint32_t(60 + 90 * k++), c);
    Read v = read_back(vibrato.file());
    EXPECT_NE(v.places.at(0).second, 0);
    EXPECT_EQ(v.places.at(0), (std::pair{2, 5}));

    // A hammer-on from an open string to its second fret stays on that string.
    Timeline hammer;
    hammer.program(0, kCleanGuitar)
        .note(0, 55, 100, 240)
        .note(240, 57, 60, 240)
        .note(960, 62, 100, 240);
    Read h = read_back(hammer.file());
    EXPECT_EQ(h.techniques.at(1), "hammer-on");
    EXPECT_EQ(h.places.at(0).first, h.places.at(1).first);

    // A harmonic an octave over the low E sounds at its twelfth fret.
    Timeline harmonic;
    harmonic.program(0, kHarmonics).note(0, 52, 100, 480);
    EXPECT_EQ(read_back(harmonic.file()).places.at(0), (std::pair{6, 12}));
}

}  // namespace

namespace {

// The string lines of korvala's ASCII tab, by their names.
std::map<std::string, std::string> string_lines(const Bytes& midi) {
    ScratchDir dir(kScratch + "/techniques-ascii-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
    dir.write("riff.mid", midi);
    Run r = run_program(KORVALA, {"riff.mid"}, "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> lines;
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        if (line.size() > 2 && line[1] == '|') lines[line.substr(0, 1)] += line.substr(1);
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return lines;
}

// The pattern with {k} replaced by note k's fret as the JSON places it, and
// {k+n} by the fret n semitones above it (where a bend goes).
std::string with_frets(std::string pattern, const Read& placed) {
    for (std::size_t k = 0; k < placed.places.size(); ++k)
        for (int n = 0; n <= 12; ++n) {
            const std::string mark =
                "{" + std::to_string(k) + (n ? "+" + std::to_string(n) : "") + "}";
            for (std::size_t at; (at = pattern.find(mark)) != std::string::npos;)
                pattern.replace(at, mark.size(), std::to_string(placed.places[k].second + n));
        }
    return pattern;
}

const char* const kLineNames[] = {"", "e", "B", "G", "D", "A", "E"};

// Checked on the line of the first note's string, with the frets the
// placement chose: the symbols are what is tested, not the fingering.
TEST(KorvalaTechniques, AsciiWritesTheSymbolsGuitaristsRead) {
    const struct {
        const char* name;
        Timeline song;
        const char* want;
    } cases[] = {
        {"bend and release", bend_and_release(200), "-{0}b{0+2}r{0}-"},
        {"pre-bend and release", pre_bend_and_release(), "-(7)r{0}-"},
        {"hammer-on and pull-off",
         Timeline()
             .program(0, kCleanGuitar)
             .note(0, 60, 100, 120)
             .note(120, 62, 70, 120)
             .note(240, 60, 70, 120),
         "-{0}-h{1}-p{2}-"},
        {"slide up into the next note", slide_up_into_the_next().note(1440, 55, 100, 240),
         "-{0}-/{1}-"},
        {"vibrato", Timeline().program(0, kCleanGuitar).controller(0, 1, 64).note(0, 64, 100, 960),
         "-{0}~-"},
        {"natural harmonic", Timeline().program(0, kHarmonics).note(0, 52, 100, 480), "-<12>-"},
        {"dead note", Timeline().program(0, kMutedGuitar).note(0, 45, 1, 30), "-x-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes midi = c.song.file();
        const Read placed = read_back(midi);
        ASSERT_FALSE(placed.places.empty());
        const int string = placed.places.front().first;
        ASSERT_TRUE(string >= 1 && string <= 6);
        std::map<std::string, std::string> lines = string_lines(midi);
        const std::string want = with_frets(c.want, placed);
        EXPECT_NE(lines[kLineNames[string]].find(want), std::string::npos)
            << want << " in " << lines[kLineNames[string]];
    }
}

}  // namespace

namespace {

TEST(KorvalaTechniques, AsciiRunsThePalmMuteLineOverTheMutedNotes) {
    Timeline chug;
    chug.program(0, kMutedGuitar);
    for (uint32_t k = 0; k < 4; ++k) chug.note(k * 240, 40, 100, 200);
    chug.program(960, kCleanGuitar).note(960, 52, 100, 960);
    ScratchDir dir(kScratch + "/techniques-palm-mute");
    dir.write("riff.mid", chug.file());
    ::Run r = run_program(KORVALA, {"--no-rhythm", "riff.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line above the strings: PM from the first muted note to the end of the last.
    const std::size_t e = r.out.find("\ne|");
    ASSERT_NE(e, std::string::npos);
    const std::size_t above = r.out.rfind('\n', e - 1);
    EXPECT_EQ(r.out.substr(above + 1, e - above - 1), "   PM-----");
    EXPECT_NE(r.out.find("E|-0-0-0-0-"), std::string::npos) << r.out;
}

TEST(KorvalaTechniques, MusicxmlWritesThemAsTechnicalNotations) {
    ScratchDir dir(kScratch + "/techniques-musicxml");
    ::Run r = run_program(KORVALA, {"--format", "musicxml", TECHNIQUES_DIR "/riff.mid"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* element :
         {"<bend-alter>2</bend-alter>", "<bend-alter>-2</bend-alter>\n              <release />",
          "<pre-bend />", "<hammer-on number=\"1\" type=\"start\">H</hammer-on>",
          "<hammer-on number=\"1\" type=\"stop\">",
          "<pull-off number=\"1\" type=\"start\">P</pull-off>",
          "<slide type=\"start\" number=\"1\" line-type=\"solid\" />",
          "<slide type=\"stop\" number=\"1\" />", "<scoop />", "<natural />",
          "<other-technical>palm mute</other-technical>",
          "<other-technical>dead note</other-technical>", "<wavy-line type=\"start\" />"})
        EXPECT_NE(r.out.find(element), std::string::npos) << element;
}

}  // namespace
