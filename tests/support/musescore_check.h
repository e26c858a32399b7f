// MuseScore 3 as the reference reader of our MusicXML: it imports a file and
// saves it as .mscx, and the saved score must hold the notes we meant, with
// no import error and no measure it had to keep incomplete.
// Its import (3.2.3 here) does not keep the string and fret of a note: it
// puts every note on the highest string that reaches it, frets from the nut,
// whatever the file says (its own exports lose their fingering the same way).
// So the saved score is checked for each note's pitch, for the tuning it read
// from the staff, and for frets that sound their pitch on that tuning; the
// strings and frets as written are checked where the file is read back by
// our own tests.
// Needs QT_QPA_PLATFORM=offscreen and a writable XDG_RUNTIME_DIR (the CTest
// ENVIRONMENT of the test sets both).

#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tab_notes.h"

namespace musescore {

constexpr unsigned kTimeoutSeconds = 120;

inline std::filesystem::path find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The tablature staves as their parts declare them, in part order.
inline std::vector<pugi::xml_node> tab_staves(pugi::xml_node score) {
    std::vector<pugi::xml_node> ids;
    for (pugi::xml_node part : score.children("Part")) {
        for (pugi::xml_node staff : part.children("Staff")) {
            if (std::string(staff.child("StaffType").attribute("group").value()) == "tablature")
                ids.push_back(staff);
        }
    }
    return ids;
}

// MuseScore numbers strings from the highest, from 0, and lists the open
// strings from the lowest.
inline std::vector<int> staff_tuning(pugi::xml_node part_staff) {
    std::vector<int> open;
    for (pugi::xml_node s :
         part_staff.parent().child("Instrument").child("StringData").children("string")) {
        open.push_back(s.text().as_int());
    }
    return open;
}

// Pitches of one saved staff, sorted; a tied continuation is the same note.
// A fret that does not sound its pitch on the staff's tuning is a problem.
inline std::vector<int> staff_pitches(pugi::xml_node staff, const std::vector<int>& open,
                                      std::vector<std::string>& problems,
                                      const std::string& where) {
    std::vector<int> pitches;
    for (pugi::xpath_node x : staff.select_nodes(".//Chord/Note")) {
        pugi::xml_node note = x.node();
        if (note.select_node("Spanner[@type='Tie']/prev")) continue;
        const int pitch = note.child("pitch").text().as_int();
        const int string = int(open.size()) - 1 - note.child("string").text().as_int();
        const int fret = note.child("fret").text().as_int();
        if (string < 0 || string >= int(open.size()) || open[size_t(string)] + fret != pitch) {
            problems.push_back(where + "pitch " + std::to_string(pitch) + " saved on string " +
                               std::to_string(string) + " fret " + std::to_string(fret));
        }
        pitches.push_back(pitch);
    }
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

inline std::string describe(const std::vector<int>& values) {
    std::ostringstream out;
    for (int v : values) out << v << " ";
    return out.str();
}

// Problems found, empty when MuseScore read the file as meant: parts[i] the
// placed notes of the i-th part, opens[i] its tuning's open strings from the
// lowest.
inline std::vector<std::string> check_import(const std::filesystem::path& musicxml,
                                             const std::vector<TabNotes>& parts,
                                             const std::vector<std::vector<int>>& opens) {
    const std::filesystem::path mscore = find_on_path("mscore3");
    if (mscore.empty()) {
        return {
            "mscore3 is not on PATH: install musescore3 (scripts/packages.sh lists it with the "
            "test packages)"};
    }
    const std::filesystem::path source = std::filesystem::absolute(musicxml);
    const ScratchDir dir(source.string() + ".musescore");
    const std::filesystem::path saved = dir.path() / (source.stem().string() + ".mscx");
    const Run run =
        run_program(mscore, {"-o", saved.string(), source.string()}, "", dir, kTimeoutSeconds);

    std::vector<std::string> problems;
    const std::string where = source.filename().string() + ": ";
    if (run.status != 0)
        problems.push_back(where + "mscore3 exited with status " + std::to_string(run.status));
    std::istringstream lines(run.out + run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("rror") != std::string::npos)
            problems.push_back(where + "mscore3 printed: " + line);
    }
    pugi::xml_document doc;
    if (!doc.load_file(saved.c_str())) {
        problems.push_back(where + "no readable " + saved.filename().string() + " was saved");
        return problems;
    }
    pugi::xml_node score = doc.child("museScore").child("Score");
    // A multi-measure rest is saved as a measure of its whole length, and a
    // pickup as a short first measure, kept out of the count (irregular, on
    // the first staff).
    for (pugi::xpath_node m :
         score.select_nodes("Staff/Measure[@len][not(multiMeasureRest)]"
                            "[preceding-sibling::Measure or "
                            "not(/museScore/Score/Staff[1]/Measure[1]/irregular)]")) {
        problems.push_back(where + "an incomplete measure of length " +
                           m.node().attribute("len").value());
    }
    const std::vector<pugi::xml_node> staves = tab_staves(score);
    if (staves.size() != parts.size()) {
        problems.push_back(where + std::to_string(staves.size()) + " tab staves for " +
                           std::to_string(parts.size()) + " parts");
        return problems;
    }
    for (size_t i = 0; i < staves.size(); ++i) {
        const std::string part = where + "part " + std::to_string(i + 1) + ": ";
        const std::vector<int> tuning = staff_tuning(staves[i]);
        if (tuning != opens.at(i)) problems.push_back(part + "tuning read as " + describe(tuning));
        const pugi::xml_node staff =
            score.find_child_by_attribute("Staff", "id", staves[i].attribute("id").value());
        const std::vector<int> got = staff_pitches(staff, tuning, problems, part);
        std::vector<int> want;
        for (const TabNote& n : parts[i]) want.push_back(n.pitch);
        std::sort(want.begin(), want.end());
        if (got != want)
            problems.push_back(part + "holds " + describe(got) + "but should hold " +
                               describe(want));
    }
    return problems;
}

// Every part on one tuning.
inline std::vector<std::string> check_import(const std::filesystem::path& musicxml,
                                             const std::vector<TabNotes>& parts,
                                             const std::vector<int>& open) {
    return check_import(musicxml, parts, std::vector<std::vector<int>>(parts.size(), open));
}

}  // namespace musescore
