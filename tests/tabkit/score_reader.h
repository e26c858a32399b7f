// Reads back a written MusicXML score for the tests: each staff as a list of
// sounding events with ties joined, and every inconsistency a reader would
// trip over (a measure that does not add up, a tie or tuplet left open) as
// a problem line.

#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "tab_notes.h"

namespace score {

// Walks a parsed MusicXML document measure by measure and turns it into plain values a test can
// compare. read_score first makes one Part per entry of the part list, then fills them from the
// part bodies, handing each note to read_note. The two share a StaffState per staff: its cursor
// restarts at each measure, while an open tie or tuplet carries over the bar line. Event times
// count from the start of the part, so a chord tied across a bar can be joined. What fails a check
// goes to problems and reading goes on, except after a failed parse.
struct Event {  // a chord from its onset to its last tied value, in divisions
    int64_t start = 0;
    int64_t length = 0;
    std::vector<int> pitches;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by name when a comparison fails; an event then reads like {288 +192: 59}.
inline void PrintTo(const Event& e, std::ostream* out) {
    *out << "{" << e.start << " +" << e.length << ":";
    for (int p : e.pitches) *out << " " << p;
    *out << "}";
}

struct Tempo {
    int measure = 0;
    int64_t offset = 0;  // divisions into the measure
    // Kept as the attribute's text, so a comparison is exact: 120 and 120.0 differ.
    std::string bpm;
    bool operator==(const Tempo&) const = default;
};

struct Part {
    std::string id;
    std::string name;
    std::string instrument;
    int channel = 0;
    int program = 0;
    int divisions = 0;
    std::vector<std::string> signatures;  // per measure, "3/4"
    std::vector<Tempo> tempi;
    std::map<int, std::vector<Event>> events;  // by staff number
    std::map<int, TabNotes> tab_notes;         // by staff, tied continuations left out, sorted
    int triplet_notes = 0;
    int staff_lines = 6;  // of the tab staff, as its staff-details say
};

struct Score {
    std::string title;
    std::vector<Part> parts;
    std::vector<std::string> problems;
};

// A missing element reads as 0, since pugixml lets a null node be asked for its text. Callers rely
// on this for optional children such as alter.
inline int to_int(pugi::xml_node n) { return n.text().as_int(); }

// C4 gives (4 + 1) * 12 + 0 = 60, and B flat 3 gives (3 + 1) * 12 + 11 - 1 = 58. A missing or
// unknown step throws from at(), so rests must not get here.
inline int midi_pitch(pugi::xml_node pitch) {
    static const std::map<std::string, int> steps{{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                  {"G", 7}, {"A", 9}, {"B", 11}};
    return (to_int(pitch.child("octave")) + 1) * 12 + steps.at(pitch.child_value("step")) +
           to_int(pitch.child("alter"));
}

struct StaffState {
    int64_t cursor = 0;  // divisions into the measure
    bool tie_open = false;
    int open_tuplets = 0;
};

inline void read_note(pugi::xml_node note, Part& part, std::map<int, StaffState>& staves,
                      int64_t measure_start, int64_t& chord_start, Score& score,
                      const std::string& where) {
    const int staff = note.child("staff") ? to_int(note.child("staff")) : 1;
    StaffState& st = staves[staff];
    const int64_t duration = note.child("duration").text().as_llong();
    const bool chord = bool(note.child("chord"));
    if (!note.child("type")) score.problems.push_back(where + ": a note without a type");
    if (note.child("time-modification")) ++part.triplet_notes;
    // Only the first note of a chord moves the cursor: three notes of 96 divisions sounding
    // together take up 96, not 288.
    if (!chord) {
        chord_start = measure_start + st.cursor;
        st.cursor += duration;
    }
    pugi::xml_node notations = note.child("notations");
    for (pugi::xml_node t : notations.children("tuplet")) {
        // The count may only be 0 or 1: a second start makes it 2, a stop with nothing open makes
        // it -1. This runs before the return for rests because a rest can begin or end a tuplet.
        st.open_tuplets += std::string(t.attribute("type").value()) == "start" ? 1 : -1;
        if (st.open_tuplets < 0 || st.open_tuplets > 1)
            score.problems.push_back(where + ": tuplets do not nest");
    }
    if (note.child("rest")) {
        if (st.tie_open) score.problems.push_back(where + ": a rest ends an open tie");
        st.tie_open = false;
        return;
    }
    bool tie_stop = false, tie_start = false;
    for (pugi::xml_node t : note.children("tie")) {
        (std::string(t.attribute("type").value()) == "stop" ? tie_stop : tie_start) = true;
    }
    std::vector<Event>& events = part.events[staff];
    // The first note of a chord answers for the ties of the whole chord. The check works both
    // ways: a stop with no open tie and an open tie with no stop are both reported.
    if (!chord) {
        if (tie_stop != st.tie_open)
            score.problems.push_back(where + ": a tie stop does not meet a tie start");
        // A continuation lengthens the last event only if it begins exactly where that one ends.
        // An event at 288 lasting 96 ends at 384, so a tied 96 at 384 makes it 192 long. Otherwise
        // a new event is pushed, which gets no pitch from a note with a tie stop.
        if (tie_stop && !events.empty() &&
            events.back().start + events.back().length == chord_start) {
            events.back().length += duration;
        } else {
            events.push_back({chord_start, duration, {}});
        }
        st.tie_open = tie_start;
    }
    const int pitch = midi_pitch(note.child("pitch"));
    // A further chord note adds to the event its first note pushed, so that note must come earlier
    // on the same staff. Pitches keep their written order, and comparing events depends on it.
    if (!tie_stop) events.back().pitches.push_back(pitch);
    pugi::xml_node technical = notations.child("technical");
    if (technical && !tie_stop) {
        // MusicXML numbers strings from 1 at the highest, while the index here counts up from the
        // lowest: on six lines string 6 becomes 0 and string 1 becomes 5.
        part.tab_notes[staff].push_back({pitch,
                                         part.staff_lines - to_int(technical.child("string")),
                                         to_int(technical.child("fret"))});
    }
}

inline Score read_score(const std::string& xml) {
    Score score;
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_doctype)) {
        score.problems.push_back("the document does not parse");
        return score;
    }
    pugi::xml_node root = doc.child("score-partwise");
    score.title = root.child("work").child_value("work-title");
    for (pugi::xml_node sp : root.child("part-list").children("score-part")) {
        Part part;
        part.id = sp.attribute("id").value();
        part.name = sp.child_value("part-name");
        part.instrument = sp.child("score-instrument").child_value("instrument-name");
        part.channel = to_int(sp.child("midi-instrument").child("midi-channel"));
        part.program = to_int(sp.child("midi-instrument").child("midi-program"));
        score.parts.push_back(part);
    }
    size_t index = 0;
    for (pugi::xml_node p : root.children("part")) {
        if (index >= score.parts.size()) break;
        // Bodies are matched to the part list by position, not by id. The reference stays valid
        // because no part is added once this loop begins.
        Part& part = score.parts[index++];
        int beats = 4, beat_type = 4;
        int64_t measure_start = 0;
        std::map<int, StaffState> staves;
        for (pugi::xml_node m : p.children("measure")) {
            const std::string where = part.id + " measure " + m.attribute("number").value();
            if (pugi::xml_node a = m.child("attributes")) {
                if (a.child("divisions")) part.divisions = to_int(a.child("divisions"));
                if (pugi::xml_node lines = a.child("staff-details").child("staff-lines"))
                    part.staff_lines = to_int(lines);
                if (a.child("time")) {
                    beats = to_int(a.child("time").child("beats"));
                    beat_type = to_int(a.child("time").child("beat-type"));
                }
            }
            part.signatures.push_back(std::to_string(beats) + "/" + std::to_string(beat_type));
            // In divisions: at 96 to the quarter, 6/8 gives 96 * 4 * 6 / 8 = 288. Time and
            // divisions keep their last values in measures that do not restate them.
            const int64_t full = int64_t(part.divisions) * 4 * beats / beat_type;
            // A pickup (the first measure only, implicit) holds the end of a
            // full measure: what its first staff's notes last.
            int64_t length = full;
            if (m.attribute("implicit").as_bool()) {
                if (m.previous_sibling("measure"))
                    score.problems.push_back(where + ": implicit but not the first");
                length = 0;
                // The first backup ends the first staff's notes; counting beyond it would add the
                // next staff's durations to the same length.
                for (pugi::xml_node e : m.children()) {
                    if (std::string(e.name()) == "backup") break;
                    if (std::string(e.name()) == "note" && !e.child("chord"))
                        length += e.child("duration").text().as_llong();
                }
                if (length <= 0 || length >= full)
                    score.problems.push_back(where + ": a pickup as long as a measure");
                // Moves the pickup to the end of its full measure. With 384 to the bar and 96 in
                // the pickup, it starts at 288, and adding its length below puts the next measure
                // at 384.
                measure_start += full - length;
            }
            for (auto& [n, st] : staves) st.cursor = 0;
            int64_t cursor = 0, chord_start = 0;  // the position backup and forward move
            for (pugi::xml_node e : m.children()) {
                const std::string name = e.name();
                if (name == "note") {
                    const int staff = e.child("staff") ? to_int(e.child("staff")) : 1;
                    // Brings the staff up to the current position, so its note starts there. The
                    // cursor of a staff never moves back within a measure.
                    staves[staff].cursor = std::max(staves[staff].cursor, cursor);
                    read_note(e, part, staves, measure_start, chord_start, score, where);
                    if (!e.child("chord")) cursor = staves[staff].cursor;
                } else if (name == "backup") {
                    // After a first staff of 384 divisions, a backup of 384 returns to 0, where
                    // the next staff begins.
                    cursor -= e.child("duration").text().as_llong();
                } else if (name == "direction") {
                    if (pugi::xml_attribute t = e.child("sound").attribute("tempo")) {
                        part.tempi.push_back({m.attribute("number").as_int(), cursor, t.value()});
                    }
                }
            }
            for (const auto& [n, st] : staves) {
                // Covers the staves met so far in the part, so one that falls silent without rests
                // is reported as holding 0.
                if (st.cursor != length) {
                    score.problems.push_back(where + " staff " + std::to_string(n) + ": holds " +
                                             std::to_string(st.cursor) + " divisions of " +
                                             std::to_string(length));
                }
                if (st.open_tuplets != 0)
                    score.problems.push_back(where + ": a tuplet runs past the bar line");
            }
            measure_start += length;
        }
        for (auto& [n, notes] : part.tab_notes) notes = sorted(notes);
    }
    return score;
}

}  // namespace score
