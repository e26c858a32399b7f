/*
 * Turns one stretch of a part's measures into MusicXML text appended to a string. For each measure
 * the writer puts out the opening tag, then attributes, rest marks, markers and skip lines, and
 * then the staves from top to bottom, each split into note values that are written one by one. A
 * note value becomes a NoteKey holding what its printed text depends on, so that equal notes can
 * be copied from a cache instead of being built again with pugixml. The measure stream, the staves
 * and the tempo index all move forward only, so measures must be written in song order within a
 * stretch.
 */
#include "tabkit/writers/musicxml/measures.h"

#include <algorithm>
#include <array>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <stdexcept>

#include "tabkit/model/harmony.h"
#include "tabkit/model/meter.h"
#include "tabkit/model/tuning.h"
#include "tabkit/writers/musicxml/techniques.h"
#include "tabkit/writers/musicxml/values.h"

namespace tabkit::musicxml {

namespace {

constexpr int kTabClefLine = 5;
constexpr int kTrebleClefLine = 2;
constexpr int kBassClefLine = 4;
constexpr int kTabVoiceWithNotation = 5;  // the editors' first voice of a part's second staff

// Letter and alteration per pitch class, with sharps for the black keys: pitch class 10 gives A
// with alter 1. The two tables are read with the same index and must stay in step.
constexpr std::array<const char*, 12> kSteps{"C", "C", "D", "D", "E", "F",
                                             "F", "G", "G", "A", "A", "B"};
constexpr std::array<int, 12> kAlters{0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};

// Writes a pitch without regard to key. MIDI 40 gives 40 % 12 = 4, so E, and octave 40 / 12 - 1 =
// 2. The prefix lets the same code produce both "step" and "tuning-step". A negative midi would
// index outside the tables.
void append_pitch(pugi::xml_node parent, const char* name_prefix, int midi) {
    const std::string prefix = name_prefix;
    const size_t pc = size_t(midi % 12);
    parent.append_child((prefix + "step").c_str()).text() = kSteps[pc];
    if (kAlters[pc] != 0) parent.append_child((prefix + "alter").c_str()).text() = kAlters[pc];
    parent.append_child((prefix + "octave").c_str()).text() = midi / 12 - 1;
}

// A note's pitch as the key spells it: B flat is Bb in F major, A# in B
// major, and the octave follows the letter (B# 3 sounds as C 4).
void append_spelled_pitch(pugi::xml_node parent, int midi, const Key& key) {
    // The spelling is asked for by pitch class alone, so the octave has to be worked out
    // afterwards from the letter chosen.
    const Spelling sp = spell(midi % 12, key);
    if (midi - sp.alter < kLowestNamedPitch)
        return append_pitch(parent, "", midi);  // B#-1 has no octave
    // A lone char would be taken as an integer by pugixml's text assignment and written as a
    // number, hence the terminated string.
    const char step[2] = {sp.step, '\0'};
    parent.append_child("step").text() = step;
    if (sp.alter != 0) parent.append_child("alter").text() = sp.alter;
    // Taking the alteration off first keeps the octave with the letter: 60 spelled as B sharp has
    // natural 59, and 59 / 12 - 1 = 3, while 59 spelled as C flat has natural 60 and octave 4.
    const int natural = midi - sp.alter;  // the letter's own pitch
    parent.append_child("octave").text() = natural / 12 - 1;
}

// The key of a measure: the last change before its end, so a change inside
// a measure is written at its start. keys is sorted and not empty.
const Key& measure_key(const std::vector<std::pair<Pos, Key>>& keys, Pos end) {
    // Finds the first change at or after end, so a change exactly on the barline is left to the
    // next measure, and steps back one. With no change before end the first key holds. The
    // reference returned points into keys.
    auto after = std::lower_bound(keys.begin(), keys.end(), end,
                                  [](const std::pair<Pos, Key>& k, Pos e) { return k.first < e; });
    return after == keys.begin() ? keys.front().second : (after - 1)->second;
}

// Lets pugixml print straight onto the end of a string. It keeps a reference, so the string must
// outlive the writer, and what the string already holds stays in place.
class StringWriter : public pugi::xml_writer {
  public:
    explicit StringWriter(std::string& text) : text_(text) {}
    void write(const void* data, size_t size) override {
        text_.append(static_cast<const char*>(data), size);
    }

  private:
    std::string& text_;
};

// Prints what build appends to an empty document, as children of a measure.
template <typename Build>
void print_in_measure(std::string& text, Build build) {
    // The document is only a scratch parent: its children are printed one at a time at depth 3,
    // which with two blanks a level gives the six blanks a measure's children have. Text built by
    // hand elsewhere has to use the same indent.
    pugi::xml_document fragment;
    build(pugi::xml_node(fragment));
    StringWriter writer(text);
    for (pugi::xml_node child : fragment.children()) {
        child.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
    }
}

// Holds what carries over from measure to measure: the caches of printed text and the work
// vectors, kept as members so their memory is reused. Options, timeline and tempi are held by
// reference and must outlive the writer. One writer serves one part, because the chord symbol
// cache does not record how many staves the part has.
class MeasureWriter {
  public:
    // shared: notes printed earlier, read only while this writer lives;
    // printed: where it keeps the notes it prints itself, its own if null;
    // late: what other threads print meanwhile.
    MeasureWriter(const MusicXmlOptions& options, const Timeline& time,
                  const std::vector<TempoMark>& tempi, const PrintedNotes* shared = nullptr,
                  PrintedNotes* printed = nullptr, LateNotes* late = nullptr)
        : options_(options),
          time_(time),
          tempi_(tempi),
          shared_(shared),
          printed_(printed != nullptr ? *printed : own_),
          late_(late) {}

    // Appends the stretch's measures to text. The measure's own tags carry
    // only its number, so they are put out directly and its children
    // printed one by one between them.
    void write(std::string& text, PartPlan& plan, PartStretch stretch) {
        MeasureStream& measures = stretch.measures;
        size_t next_tempo = stretch.next_tempo;
        while (!measures.done() && measures.count() < stretch.last) {
            // Read before next() moves the stream on. The count runs from the song's first
            // measure, not the stretch's, so numbering and the n == 0 tests come out the same
            // however the part is cut.
            const size_t n = measures.count();
            const Measure m = measures.next();
            // A pickup is measure 0, and the full measures count from 1.
            const bool pickup = time_.from() > 0;
            text += "    <measure number=\"";
            text += std::to_string(pickup ? n : n + 1);
            text += n == 0 && pickup ? "\" implicit=\"yes\">\n" : "\">\n";
            // The key is looked up at the measure's end and compared with the one in force just
            // before its start. Nothing is remembered from the previous measure, so a stretch that
            // begins mid-song decides the same way. With measures of 16, a change at 20 shows at
            // the start of the measure from 16 to 32.
            const Key& key = measure_key(plan.keys, m.start + m.length);
            const bool key_changes = n == 0 || !(measure_key(plan.keys, m.start) == key);
            key_code_ = key_code(key);
            // In the first measure key_changes is true whatever the key, which guarantees that the
            // divisions, clefs and tuning are written.
            if (m.shows_signature || key_changes) {
                print_in_measure(text, [&](pugi::xml_node parent) {
                    append_attributes(parent, m, plan, n == 0, key_changes ? &key : nullptr);
                });
            }
            note_rest(text, m);
            if (plan.markers != nullptr) put_markers(text, *plan.markers, m, plan);
            if (plan.carries_tempo) note_skip(text, m, plan);
            marks_.clear();
            // Takes every mark not yet used that lies before the measure's end, including any that
            // lie before its start. The pointers refer to elements of tempi_. A part that does not
            // carry the tempo leaves marks_ empty.
            while (plan.carries_tempo && next_tempo < tempi_.size() &&
                   tempi_[next_tempo].pos < m.start + m.length) {
                marks_.push_back(&tempi_[next_tempo++]);
            }
            for (size_t s = 0; s < plan.staves.size(); ++s) {
                cuts_.clear();
                // Only the top staff is cut at tempo marks, so that a value starts where the
                // direction has to stand. A mark at or before m.from needs no cut, as the
                // measure's first value already starts there.
                if (s == 0) {
                    for (const TempoMark* t : marks_) {
                        if (t->pos > m.from) cuts_.push_back(t->pos);
                    }
                }
                if (s > 0) {
                    // Notes move MusicXML's time cursor forward, so after one staff it stands at
                    // the measure's end. The backup takes it back by the length written, and
                    // without it the next staff would sound after the first.
                    print_in_measure(text, [&](pugi::xml_node parent) {
                        parent.append_child("backup").append_child("duration").text() =
                            int64_t(m.written());
                    });
                }
                // The staff has to be moved to this measure before its notes are split into
                // values. This changes the plan, which is why it is not const.
                plan.staves[s].advance(m.start, m.start + m.length);
                measure_values(plan.staves[s], m, cuts_, time_.whole(), scratch_, values_);
                size_t mark = 0;
                std::optional<ChordSymbol> named;  // the last chord symbol written in this measure
                for (const NoteValue& p : values_) {
                    // A direction applies where the cursor stands, so each mark goes out just
                    // before the first value that starts at or after it. A mark from before the
                    // measure is treated as if it stood at the start. Several marks may precede
                    // one value.
                    while (s == 0 && mark < marks_.size() &&
                           std::max(marks_[mark]->pos, m.start) <= p.start) {
                        const TempoMark& t = *marks_[mark++];
                        print_in_measure(
                            text, [&](pugi::xml_node parent) { append_tempo(parent, t, plan); });
                    }
                    // Only a chord's first piece can bring a symbol; the pieces tied to it start
                    // after chord->on. Since named starts empty in each measure, a chord struck in
                    // a new measure is named again even if it is the same.
                    if (s == 0 && options_.chord_names && p.chord != nullptr &&
                        p.start == p.chord->on)
                        put_harmony(text, *p.chord, plan, key, named);
                    write_value(text, p, plan.staves[s], s, plan);
                }
            }
            text += "    </measure>\n";
        }
    }

  private:
    bool two_staves(const PartPlan& plan) const { return plan.staves.size() > 1; }

    // key: set where the measure starts a key.
    void append_attributes(pugi::xml_node measure, const Measure& m, const PartPlan& plan,
                           bool first, const Key* key) const {
        // MusicXML fixes the order of these children: divisions, key, time, staves, clef,
        // staff-details. New elements must be put in at their place in that order.
        pugi::xml_node attributes = measure.append_child("attributes");
        // Divisions count per quarter note, and positions count per whole note, so a quarter of
        // whole() lets every duration be written as it is. With 48 positions a whole note,
        // divisions is 12 and a quarter note lasts 12.
        if (first) attributes.append_child("divisions").text() = int64_t(time_.whole() / 4);
        if (key != nullptr) {
            pugi::xml_node k = attributes.append_child("key");
            k.append_child("fifths").text() = key->fifths;
            k.append_child("mode").text() = key->minor ? "minor" : "major";
        }
        if (m.shows_signature) {
            pugi::xml_node t = attributes.append_child("time");
            t.append_child("beats").text() = m.signature.numerator;
            t.append_child("beat-type").text() = m.signature.denominator;
        }
        if (!first) return;
        const Tuning& tuning = *plan.tuning;
        if (two_staves(plan)) {
            attributes.append_child("staves").text() = 2;
            pugi::xml_node clef = attributes.append_child("clef");
            clef.append_attribute("number") = 1;
            const Clef kind = instrument_of(tuning).clef;
            clef.append_child("sign").text() = kind == Clef::BassOctaveDown ? "F" : "G";
            clef.append_child("line").text() =
                kind == Clef::BassOctaveDown ? kBassClefLine : kTrebleClefLine;
            if (kind != Clef::Treble) clef.append_child("clef-octave-change").text() = -1;
        }
        const int tab_staff = int(plan.staves.size());
        pugi::xml_node clef = attributes.append_child("clef");
        if (two_staves(plan)) clef.append_attribute("number") = tab_staff;
        clef.append_child("sign").text() = "TAB";
        clef.append_child("line").text() = kTabClefLine;
        pugi::xml_node details = attributes.append_child("staff-details");
        if (two_staves(plan)) details.append_attribute("number") = tab_staff;
        details.append_child("staff-lines").text() = int(tuning.strings());
        for (size_t s = 0; s < tuning.strings(); ++s) {
            pugi::xml_node line = details.append_child("staff-tuning");
            line.append_attribute("line") = int(s + 1);
            append_pitch(line, "tuning-", line_pitch(tuning, options_.capo, s));
        }
        if (options_.capo > 0) details.append_child("capo").text() = options_.capo;
    }

    // The measure that starts a multi-measure rest says so, in every part.
    void note_rest(std::string& text, const Measure& m) const {
        // The marks are sorted by position, and a count of 0 sorts before any other at the same
        // position, so the search lands on the mark at m.start if there is one. Otherwise it lands
        // on a later mark or the end, and nothing is written.
        const Timeline::Marks& rests = time_.rests();
        auto rest =
            std::lower_bound(rests.begin(), rests.end(), std::pair<Pos, uint64_t>{m.start, 0});
        if (rest == rests.end() || rest->first != m.start) return;
        print_in_measure(text, [&](pugi::xml_node parent) {
            parent.append_child("attributes")
                .append_child("measure-style")
                .append_child("multiple-rest")
                .text() = rest->second;
        });
    }

    // Where measures are left out, a line above the first staff says how many.
    void note_skip(std::string& text, const Measure& m, const PartPlan& plan) const {
        // Same search as in note_rest. The caller asks only for the part that carries the tempo,
        // so the words do not repeat in each part.
        const Timeline::Marks& lines = time_.lines();
        auto line =
            std::lower_bound(lines.begin(), lines.end(), std::pair<Pos, uint64_t>{m.start, 0});
        if (line == lines.end() || line->first != m.start) return;
        print_in_measure(text, [&](pugi::xml_node parent) {
            pugi::xml_node direction = parent.append_child("direction");
            direction.append_attribute("placement") = "above";
            const std::string words = std::to_string(line->second) + " quiet measures left out";
            direction.append_child("direction-type").append_child("words").text() = words.c_str();
            if (two_staves(plan)) direction.append_child("staff").text() = 1;
        });
    }

    // The tempo is written twice from the same text: the metronome is what the reader sees, the
    // sound element is what playback follows.
    void append_tempo(pugi::xml_node measure, const TempoMark& mark, const PartPlan& plan) const {
        pugi::xml_node direction = measure.append_child("direction");
        direction.append_attribute("placement") = "above";
        pugi::xml_node metronome =
            direction.append_child("direction-type").append_child("metronome");
        metronome.append_child("beat-unit").text() = "quarter";
        metronome.append_child("per-minute").text() = bpm_text(mark.bpm).c_str();
        if (two_staves(plan)) direction.append_child("staff").text() = 1;
        direction.append_child("sound").append_attribute("tempo") = bpm_text(mark.bpm).c_str();
    }

    // A chord symbol before the chord's first note, where it names one other
    // than the one written last in the measure.
    void put_harmony(std::string& text, const Chord& chord, const PartPlan& plan, const Key& key,
                     std::optional<ChordSymbol>& named) {
        // A chord of more than 32 notes is named from its first 32. The notes are looked up in the
        // top staff, which fits because only that staff's values lead here.
        std::array<uint8_t, 32> pitches{};
        size_t n = 0;
        for (uint32_t k = 0; k < chord.count && n < pitches.size(); ++k)
            pitches[n++] = plan.staves.front().notes()[chord.first + k].pitch;
        const std::optional<ChordSymbol> symbol = identify_chord(std::span(pitches.data(), n));
        // A chord without a name leaves named as it was, so C, an unnamed chord and C again give
        // one symbol.
        if (!symbol || symbol == named) return;
        named = symbol;
        // Packs root, bass, quality and key into one number, four bits each for root and bass. C
        // over E in C major has root 0, bass 4 and key code 7, giving 0x70040 plus the quality
        // shifted by 8. The key is part of it because it decides how root and bass are spelled.
        const uint32_t code = uint32_t(symbol->root) | uint32_t(symbol->bass) << 4 |
                              uint32_t(symbol->quality) << 8 | uint32_t(key_code(key)) << 16;
        for (const auto& [known_code, known_text] : harmonies_) {
            if (known_code == code) {
                text += known_text;
                return;
            }
        }
        std::string printed = harmony_text(*symbol, key, plan);
        // Emptying the full cache bounds both its memory and the linear search through it; symbols
        // needed again are simply rebuilt.
        if (harmonies_.size() >= kMaxHarmonies) harmonies_.clear();
        harmonies_.push_back({code, printed});
        text += printed;
    }

    // As pugixml would print it inside a measure, built by hand: a song may
    // change chords at every column.
    std::string harmony_text(const ChordSymbol& chord, const Key& key, const PartPlan& plan) const {
        // Nothing here is escaped, so the suffix and kind strings must not hold characters that
        // XML reserves. The children follow MusicXML's order: root, kind, bass, degree, staff.
        std::string t = "      <harmony print-frame=\"no\">\n";
        // Writes one root or bass element. Pitch class 10 in F major gives root-step B and
        // root-alter -1; a natural gets no alter element.
        auto spelled = [&](const char* element, int pc) {
            const Spelling sp = spell(pc, key);
            t += std::string("        <") + element + ">\n";
            t += std::string("          <") + element + "-step>" + sp.step + "</" + element +
                 "-step>\n";
            if (sp.alter != 0)
                t += std::string("          <") + element + "-alter>" + std::to_string(sp.alter) +
                     "</" + element + "-alter>\n";
            t += std::string("        </") + element + ">\n";
        };
        spelled("root", chord.root);
        t += std::string("        <kind text=\"") + quality_suffix(chord.quality) + "\">" +
             musicxml_kind(chord.quality) + "</kind>\n";
        if (chord.bass != chord.root) spelled("bass", chord.bass);
        auto added = [&](int value, int alter) {
            t += "        <degree>\n          <degree-value>" + std::to_string(value) +
                 "</degree-value>\n          <degree-alter>" + std::to_string(alter) +
                 "</degree-alter>\n          <degree-type>add</degree-type>\n        </degree>\n";
        };
        if (chord.quality == ChordQuality::Add9) added(9, 0);
        if (chord.quality == ChordQuality::SeventhSus4) added(7, -1);
        if (two_staves(plan)) t += "        <staff>1</staff>\n";
        t += "      </harmony>\n";
        return t;
    }

    // Writes one note element for each note of a chord, or a single one for a rest, which has a
    // null chord. The NoteKey must take in everything append_note uses, as the printed text is
    // looked up by it.
    void write_value(std::string& text, const NoteValue& p, const Staff& staff, size_t s,
                     const PartPlan& plan) {
        const uint32_t count = p.chord ? p.chord->count : 1;
        lyric_.clear();
        // Words go to the top staff alone and to the chord's first piece, gathered over the
        // chord's whole length, so a tied chord does not repeat them.
        if (s == 0 && plan.lyrics != nullptr && p.chord != nullptr && p.start == p.chord->on)
            lyric_ = lyrics_within(*plan.lyrics, p.chord->on, p.chord->end);
        for (uint32_t k = 0; k < count; ++k) {
            NoteKey key;
            key.key = key_code_;
            key.duration = p.length;
            key.type = uint8_t(p.type);
            key.dots = uint8_t(p.dots);
            // Low four bits: the staff's index; high four bits: how many staves the part has. The
            // second of two staves gives 0x21. The count belongs in the key because voice and
            // staff elements depend on it.
            key.staff = uint8_t(s | plan.staves.size() << 4);
            if (p.chord) {
                const WrittenNote& w = staff.notes()[p.chord->first + k];
                key.pitch = w.pitch;
                key.string = w.string;
                key.fret = w.fret;
                // A tied note's techniques belong to its first piece.
                if (p.start == p.chord->on) key.technique = w.technique, key.marks = w.marks;
                // A chord from 0 to 20 split at 16 gives a first piece with only a tie start and a
                // second with only a tie stop; a piece in the middle gets both.
                if (p.start > p.chord->on) key.flags |= kTieStop;
                if (p.start + p.length < p.chord->end) key.flags |= kTieStart;
            } else {
                key.flags |= kRest;
            }
            // MusicXML marks every chord note after the first as sounding with the one before, so
            // it does not move the cursor. Tuplet brackets and the lyric go on the first note
            // alone, once per chord.
            if (k > 0) key.flags |= kInChord;
            if (p.triplet) key.flags |= kTriplet;
            if (k == 0 && p.tuplet_start) key.flags |= kTupletStart;
            if (k == 0 && p.tuplet_stop) key.flags |= kTupletStop;
            put_note(text, key, plan, k == 0 && !lyric_.empty() ? &lyric_ : nullptr);
        }
    }

    // A text's place; past the end for a tick too far into the song to write,
    // so a stray lyric or marker there is left out rather than failing the score.
    Pos text_at(Tick tick) const {
        try {
            return time_.at(tick);
        } catch (const std::runtime_error&) {
            // The largest position sorts after all others, so the binary searches over texts in
            // tick order still work.
            return std::numeric_limits<Pos>::max();
        }
    }

    // The texts of the lyrics that fall in [from, to), a blank between two.
    std::string lyrics_within(const std::vector<TimedText>& lyrics, Pos from, Pos to) const {
        // The span is half open, so a text exactly at the end is left for a chord that starts
        // there. Texts "la", an empty one and "li" within the span give "la li"; the empty one
        // adds no extra blank.
        auto it = std::partition_point(lyrics.begin(), lyrics.end(),
                                       [&](const TimedText& l) { return text_at(l.tick) < from; });
        std::string joined;
        for (; it != lyrics.end() && text_at(it->tick) < to; ++it) {
            if (it->text.empty()) continue;
            if (!joined.empty()) joined += ' ';
            joined += it->text;
        }
        return joined;
    }

    // The song's markers that fall in the measure, as words above the first
    // staff at their place in it.
    void put_markers(std::string& text, const std::vector<TimedText>& markers, const Measure& m,
                     const PartPlan& plan) const {
        const Pos end = m.start + m.length;
        auto it = std::partition_point(markers.begin(), markers.end(), [&](const TimedText& t) {
            return text_at(t.tick) < m.start;
        });
        for (; it != markers.end(); ++it) {
            // Markers go out before any note of the measure, while the cursor is at m.from, so
            // their place is given as an offset from there. With 16 positions a whole note, a
            // marker 8 after m.from gets offset 8, a half note in. At or before m.from no offset
            // is needed.
            const Pos at = text_at(it->tick);
            if (at >= end) break;
            if (it->text.empty()) continue;
            print_in_measure(text, [&](pugi::xml_node parent) {
                pugi::xml_node direction = parent.append_child("direction");
                direction.append_attribute("placement") = "above";
                direction.append_child("direction-type").append_child("words").text() =
                    it->text.c_str();
                if (at > m.from) direction.append_child("offset").text() = int64_t(at - m.from);
                if (two_staves(plan)) direction.append_child("staff").text() = 1;
            });
        }
    }

    // Copies the note's text from an earlier print where there is one; a
    // note with a lyric is printed on its own.
    void put_note(std::string& text, const NoteKey& key, const PartPlan& plan,
                  const std::string* lyric = nullptr) {
        // The words are not part of the NoteKey, so this print must not enter the caches. Adding
        // the lyric after append_note works because MusicXML places it behind notations.
        if (lyric != nullptr) {
            pugi::xml_document fragment;
            append_note(fragment, key, plan);
            pugi::xml_node l = fragment.first_child().append_child("lyric");
            l.append_attribute("number") = 1;
            l.append_child("syllabic").text() = "single";
            l.append_child("text").text() = lyric->c_str();
            StringWriter writer(text);
            fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
            return;
        }
        // A note with a technique also goes round the caches, so the prints kept there are of
        // notes without one.
        if (key.technique != nullptr) {
            pugi::xml_document fragment;
            append_note(fragment, key, plan);
            StringWriter writer(text);
            fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8, 3);
            return;
        }
        // Looks first among the shared prints, then among this writer's own, then among those of
        // other threads, and builds the note only when all fail.
        const std::string* known = shared_ != nullptr ? shared_->find(key) : nullptr;
        if (known == nullptr) known = printed_.find(key);
        if (known == nullptr) {
            // Clearing has to come before insert: printed refers into the cache and is read until
            // the text is appended below.
            if (printed_.size() >= kMaxPrintedNotes) printed_.clear();
            std::string& printed = printed_.insert(key);
            // The other threads' print is copied into this writer's own cache, so the next equal
            // note is found without asking late_ again. A note built here is handed to late_ for
            // the others.
            if (late_ == nullptr || !late_->copy(key, printed)) {
                pugi::xml_document fragment;
                append_note(fragment, key, plan);
                StringWriter writer(printed);
                fragment.first_child().print(writer, "  ", pugi::format_indent, pugi::encoding_utf8,
                                             3);
                if (late_ != nullptr) late_->add(key, printed);
            }
            known = &printed;
        }
        text += *known;
    }

    // Apart from the key this reads only the number of staves, which the key holds too, so equal
    // keys give equal text. Anything new that affects the output must go into NoteKey as well, or
    // a cached note would be wrong. The order of the children is the one MusicXML requires.
    void append_note(pugi::xml_node parent, const NoteKey& key, const PartPlan& plan) const {
        const size_t s = key.staff & 0xF;
        pugi::xml_node note = parent.append_child("note");
        if (key.flags & kInChord) note.append_child("chord");
        if (key.flags & kRest) {
            note.append_child("rest");
        } else {
            append_spelled_pitch(note.append_child("pitch"), key.pitch, key_of_code(key.key));
        }
        note.append_child("duration").text() = key.duration;
        const bool tie_stop = key.flags & kTieStop;
        const bool tie_start = key.flags & kTieStart;
        if (tie_stop) note.append_child("tie").append_attribute("type") = "stop";
        if (tie_start) note.append_child("tie").append_attribute("type") = "start";
        // The tab staff is the last one. Under a notation staff it gets its own voice, so that the
        // two staves are not read as one voice; a lone tab staff uses voice 1.
        const bool tab = s + 1 == plan.staves.size();
        note.append_child("voice").text() = (two_staves(plan) && tab) ? kTabVoiceWithNotation : 1;
        note.append_child("type").text() = kTypeNames[key.type];
        for (int d = 0; d < key.dots; ++d) note.append_child("dot");
        // Three notes in the time of two. The duration above is already the sounding length; this
        // tells a reader how it relates to the written type.
        if (key.flags & kTriplet) {
            pugi::xml_node mod = note.append_child("time-modification");
            mod.append_child("actual-notes").text() = 3;
            mod.append_child("normal-notes").text() = 2;
        }
        if (two_staves(plan)) note.append_child("staff").text() = unsigned(s + 1);

        // Created on first use, so a note without ties, tuplets or a string gets no empty element
        // and one with several of them shares a single element.
        pugi::xml_node notations;
        auto notations_node = [&] {
            if (!notations) notations = note.append_child("notations");
            return notations;
        };
        // MusicXML has two elements for a tie: tie, above, for the sound and tied, here, for the
        // curve on the page. A stop comes before a start on a piece that has both.
        if (tie_stop) notations_node().append_child("tied").append_attribute("type") = "stop";
        if (tie_start) notations_node().append_child("tied").append_attribute("type") = "start";
        if (key.flags & kTupletStart)
            notations_node().append_child("tuplet").append_attribute("type") = "start";
        if (key.flags & kTupletStop)
            notations_node().append_child("tuplet").append_attribute("type") = "stop";
        // String 0 means the note has no place on the fretboard to show, so string, fret and
        // techniques are left out together.
        if (!(key.flags & kRest) && key.string != 0) {
            pugi::xml_node technical = notations_node().append_child("technical");
            technical.append_child("string").text() = key.string;
            technical.append_child("fret").text() = key.fret;
            if (key.technique != nullptr) append_techniques(notations_node(), technical, key);
        }
    }

    const MusicXmlOptions& options_;
    const Timeline& time_;
    const std::vector<TempoMark>& tempi_;
    const PrintedNotes* shared_;
    PrintedNotes own_;
    // Refers to the caller's cache or, when none was given, to own_, so the rest of the class need
    // not tell them apart.
    PrintedNotes& printed_;
    LateNotes* late_;
    std::vector<const TempoMark*> marks_;
    std::vector<Pos> cuts_;
    std::vector<NoteValue> values_;
    SpellScratch scratch_;
    uint8_t key_code_ = key_code({});  // of the measure being written
    std::string lyric_;                // of the chord being written
    // Chord symbols printed, by symbol and key: a song uses few.
    static constexpr size_t kMaxHarmonies = 256;
    std::vector<std::pair<uint32_t, std::string>> harmonies_;
};

}  // namespace

// The writer and its chord symbol cache last for this one call, while the notes printed stay in
// the caller's cache for later stretches. The plan's staves are left where the last measure put
// them.
void write_measures(std::string& text, PartPlan& plan, PartStretch stretch,
                    const MusicXmlOptions& options, const Timeline& time,
                    const std::vector<TempoMark>& tempi, const PrintedNotes* known,
                    PrintedNotes& printed, LateNotes* late) {
    MeasureWriter writer(options, time, tempi, known, &printed, late);
    writer.write(text, plan, std::move(stretch));
}

}  // namespace tabkit::musicxml
