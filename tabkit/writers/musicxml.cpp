// MusicXML writer: the song's timing quantised to a grid, cut into measures of
// its time signatures and spelled as note values, with each placed note's
// string and fret on a tablature staff. This file writes the document: the
// checks, the header and part list, and each part's measures in stretches.
// Its stages are in tabkit/writers/musicxml/: the timeline and measures'
// bounds, the long silences, the staves' chords, the note values, the
// measures' text and the techniques' notations.

#include "tabkit/writers/musicxml.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tabkit/model/gm_names.h"
#include "tabkit/model/key.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/musicxml/measures.h"
#include "tabkit/writers/musicxml/silences.h"
#include "tabkit/writers/musicxml/staff.h"
#include "tabkit/writers/musicxml/timeline.h"

namespace tabkit {

namespace {

using namespace musicxml;

constexpr int kDefaultProgram = 24;      // a tab staff without a program change is a guitar
constexpr int kDefaultBassProgram = 33;  // or, on a bass's staff, a fingered bass

constexpr const char* kDoctype =
    "score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\"";

std::string part_id(size_t index) { return "P" + std::to_string(index + 1); }

int first_channel(const Track& track) {
    return track.notes.empty() ? 0 : track.notes.front().channel;
}

void write_header(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                  const MusicXmlOptions& options) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype).set_value(kDoctype);
    doc.print(out, "  ", pugi::format_indent, pugi::encoding_utf8);

    pugi::xml_document head;
    const std::string title = options.title.empty() ? song.title : options.title;
    if (!title.empty()) head.append_child("work").append_child("work-title").text() = title.c_str();
    head.append_child("identification").append_child("encoding").append_child("software").text() =
        "korvala";
    pugi::xml_node list = head.append_child("part-list");
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = *tracks[i].track;
        const std::string id = part_id(i);
        const bool bass =
            instrument_of(tracks[i].tuning_or(options.tuning)).clef == Clef::BassOctaveDown;
        const int program = track.program >= 0 && track.program < kMidiPitchLimit ? track.program
                            : bass ? kDefaultBassProgram
                                   : kDefaultProgram;
        pugi::xml_node part = list.append_child("score-part");
        part.append_attribute("id") = id.c_str();
        const std::string name =
            track.name.empty() ? "Track " + std::to_string(track.number) : track.name;
        part.append_child("part-name").text() = name.c_str();
        pugi::xml_node instrument = part.append_child("score-instrument");
        instrument.append_attribute("id") = (id + "-I1").c_str();
        instrument.append_child("instrument-name").text() = gm_program_name(program);
        pugi::xml_node midi = part.append_child("midi-instrument");
        midi.append_attribute("id") = (id + "-I1").c_str();
        midi.append_child("midi-channel").text() = first_channel(track) + 1;
        midi.append_child("midi-program").text() = program + 1;  // MusicXML counts programs from 1
    }
    out << "<score-partwise version=\"3.1\">\n";
    for (pugi::xml_node child : head.children())
        child.print(out, "  ", pugi::format_indent, pugi::encoding_utf8, 1);
}

void check_options(const MusicXmlOptions& options, const Song& song,
                   const std::vector<TabTrack>& tracks) {
    if (song.division <= 0) {
        throw std::runtime_error("division " + std::to_string(song.division) +
                                 " gives no ticks per quarter note");
    }
    if (options.grid != 0 && !notatable_grid(options.grid)) {
        throw std::runtime_error("grid " + std::to_string(options.grid) +
                                 " is not a power of two or three times one, from 1 to " +
                                 std::to_string(kMaxGrid));
    }
    if (options.capo < 0)
        throw std::runtime_error("capo " + std::to_string(options.capo) + " is below the nut");
    auto check_tuning = [](const Tuning& tuning) {
        if (tuning.strings() < size_t(kMinStrings) || tuning.strings() > size_t(kMaxStrings)) {
            throw std::runtime_error("tuning " + tuning.name + " has " +
                                     std::to_string(tuning.strings()) + " strings, not " +
                                     std::to_string(kMinStrings) + " to " +
                                     std::to_string(kMaxStrings));
        }
        for (int open : tuning.open) {
            if (open < kLowestNamedPitch || open >= kMidiPitchLimit) {
                throw std::runtime_error(
                    "tuning " + tuning.name + " has open string " + std::to_string(open) +
                    " outside C0 to G9 (MIDI 12 to 127), which MusicXML names");
            }
        }
    };
    check_tuning(options.tuning);
    for (const TabTrack& tab : tracks)
        if (tab.tuning) check_tuning(*tab.tuning);
}

PartPlan part_plan(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time,
                   size_t index, const std::vector<KeySignature>& keys,
                   const std::vector<TimedText>& markers) {
    PartPlan plan;
    if (!tab.track->lyrics.empty()) plan.lyrics = &tab.track->lyrics;
    if (index == 0 && !markers.empty()) plan.markers = &markers;
    for (const KeySignature& k : keys) plan.keys.push_back({time.at(k.tick), k.key});
    if (options.notation)
        plan.staves.emplace_back(ChordStream(tab, options, time, StaffKind::Notation));
    plan.staves.emplace_back(ChordStream(tab, options, time, StaffKind::Tab));
    plan.carries_tempo = index == 0;
    plan.tuning = &tab.tuning_or(options.tuning);
    return plan;
}

// Whether the track has none of the faults check_staff finds, and its
// columns start in order, which cutting its part in stretches needs to find
// where a measure's chords start. It says no to some tracks that pass
// (ticks that fall by less than a grid step), which are then one stretch.
bool resumable(const TabTrack& tab, const MusicXmlOptions& options, const Timeline& time) {
    const Track& track = *tab.track;
    Tick last = 0;
    for (size_t i = 0; i < track.notes.size(); ++i) {
        const Note& note = track.notes[i];
        const Placement& place = tab.placements[i];
        last = std::max(last, note.start + note.length);
        if (place.placed() && !sounds_its_note(note, place, options, tab.tuning_or(options.tuning)))
            return false;
    }
    for (size_t k = 1; k < tab.columns.size(); ++k) {
        if (track.notes[tab.columns[k].first].start < track.notes[tab.columns[k - 1].first].start)
            return false;
    }
    try {
        time.at(last);  // every tick the writer turns into a position is at most this
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

// One part's measures cut into stretches of about the same work (notes and
// measures both cost), each with the state writing every measure before it
// would have reached.
std::vector<PartStretch> part_stretches(const SignatureChanges& changes, const Timeline& time,
                                        Pos song_end, const std::vector<TempoMark>& tempi,
                                        bool carries_tempo, size_t measures_per_stretch) {
    std::vector<PartStretch> stretches;
    MeasureStream measures(changes, time, song_end);
    size_t next_tempo = 0;
    while (!measures.done()) {
        stretches.push_back({measures, measures.count() + measures_per_stretch, next_tempo});
        while (!measures.done() && measures.count() < stretches.back().last) {
            const Measure m = measures.next();
            while (carries_tempo && next_tempo < tempi.size() &&
                   tempi[next_tempo].pos < m.start + m.length) {
                ++next_tempo;
            }
        }
    }
    return stretches;
}

void put(std::ostream& out, const std::string& text) {
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) throw std::runtime_error("the MusicXML output could not be written");
}

// One stretch of one part, as the threads take them.
struct StretchJob {
    size_t part;
    PartStretch stretch;
    bool first = false;  // of its part
    bool last = false;
};

// Everything the stretches share while threads write them.
struct SongJob {
    const std::vector<TabTrack>& tracks;
    const MusicXmlOptions& options;
    const Timeline& time;
    const std::vector<TempoMark>& tempi;
    const TrackKeys& keys;
    const std::vector<TimedText>& markers;
};

void write_stretch(const SongJob& song, const StretchJob& job, const PrintedNotes& known,
                   std::string& text, PrintedNotes& printed, LateNotes* late) {
    PartPlan plan = part_plan(song.tracks[job.part], song.options, song.time, job.part,
                              song.keys[job.part], song.markers);
    for (Staff& staff : plan.staves) staff.resume(job.stretch.measures.start());
    write_measures(text, plan, job.stretch, song.options, song.time, song.tempi, &known, printed,
                   late);
}

// Every part's first stretch printed once on this thread, text thrown away:
// the notes they print are then known to all threads, which would otherwise
// each print them anew. The longest text sizes the window's texts at once:
// grown step by step, each would leave its shorter copies behind in the
// allocator, about doubling what the window holds.
size_t learn_notes(const SongJob& song, const std::vector<StretchJob>& jobs, PrintedNotes& known) {
    std::string text;
    size_t longest = 0;
    for (const StretchJob& job : jobs) {
        if (!job.first || job.last) continue;  // a part in one piece is printed once
        PrintedNotes printed;
        text.clear();
        write_stretch(song, job, known, text, printed, nullptr);
        printed.share_with(known);
        longest = std::max(longest, text.size());
    }
    return longest;
}

// The parts' measures in stretches written apart and put out in order: a
// small song's part is one stretch, a large song's parts are cut in
// stretches of about the same work that threads write at once, a bounded
// window of them held. Measures must reach the last note of every part
// before any part is written, so the song's end comes first, after a pass
// that finds any fault before the first byte.
void write_parts(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                 const MusicXmlOptions& options, const Timeline& time, const TrackKeys& keys,
                 const MusicXmlSplit& split) {
    size_t notes = 0;
    for (const TabTrack& tab : tracks) notes += tab.track->notes.size();
    const bool large = notes >= split.min_notes;
    const unsigned threads = large ? thread_budget() : 1;
    std::vector<char> cut(tracks.size(), 0);
    parallel_for(tracks.size(), threads,
                 [&](size_t t) { cut[t] = large && resumable(tracks[t], options, time); });
    Pos song_end = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (!cut[t]) check_staff(ChordStream(tracks[t], options, time, StaffKind::Notation));
        song_end = std::max(song_end, track_end(tracks[t], options, time));
    }
    const SignatureChanges changes = signature_changes(song, time);
    const std::vector<TempoMark> tempi = tempo_marks(song, time);
    size_t measure_count = 0;
    if (large)
        for (MeasureStream m(changes, time, song_end); !m.done(); m.next()) ++measure_count;

    std::vector<StretchJob> jobs;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const size_t part_first = jobs.size();
        if (cut[i]) {
            const size_t staves = options.notation ? 2 : 1;
            const size_t work = staves * tracks[i].track->notes.size() + measure_count;
            const size_t per_stretch =
                std::max<size_t>(1, split.stretch_work * measure_count / work);
            for (PartStretch& s :
                 part_stretches(changes, time, song_end, tempi, i == 0, per_stretch)) {
                jobs.push_back({i, std::move(s)});
            }
        } else {
            jobs.push_back({i, {MeasureStream(changes, time, song_end)}});
        }
        jobs[part_first].first = true;
        jobs.back().last = true;
    }
    const SongJob shared{tracks, options, time, tempi, keys, song.markers};
    PrintedNotes known;
    const size_t longest = threads > 1 ? learn_notes(shared, jobs, known) : 0;

    write_header(out, song, tracks, options);
    // What each worker prints beyond the known notes.
    std::vector<PrintedNotes> printed(ordered_workers(jobs.size()));
    LateNotes late;
    ordered_worker_pieces(
        jobs.size(), split.window != 0 ? split.window : 2 * size_t(threads),
        [&](size_t worker, size_t k, std::string& text) {
            // Sized at once: grown step by step, each text would leave its
            // shorter copies behind in the allocator.
            text.reserve(2 * longest);
            write_stretch(shared, jobs[k], known, text, printed[worker], &late);
        },
        [&](size_t k, const std::string& text) {
            if (jobs[k].first) out << "  <part id=\"" << part_id(jobs[k].part) << "\">\n";
            put(out, text);
            if (jobs[k].last) out << "  </part>\n";
        },
        threads);
    out << "</score-partwise>\n";
    if (!out) throw std::runtime_error("the MusicXML output could not be written");
}

}  // namespace

void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options) {
    write_musicxml(out, song, tracks, options, MusicXmlSplit{});
}

void write_musicxml(std::ostream& out, const Song& song, const std::vector<TabTrack>& tracks,
                    const MusicXmlOptions& options, const MusicXmlSplit& split) {
    check_options(options, song, tracks);
    for (const TabTrack& tab : tracks) check_tab_track(tab);
    Timeline time(song, options.grid != 0 ? GridPlan{options.grid, {}} : music_grids(song, tracks));
    // Each track's keys once: an estimate reads every note.
    TrackKeys keys(tracks.size());
    parallel_for(tracks.size(), [&](size_t t) { keys[t] = track_keys(song, *tracks[t].track); });
    Silences silences = long_silences(song, tracks, time, keys);
    time.skip(std::move(silences.skips));
    for (auto& [start, measures] : silences.rests) start = time.squeezed(start);
    for (auto& [start, measures] : silences.lines) start = time.squeezed(start);
    time.mark_silences(std::move(silences.rests), std::move(silences.lines));
    time.start_at(pickup_start(song, tracks, time));
    write_parts(out, song, tracks, options, time, keys, split);
}

// Finer than kMaxGrid the spelled values would need types shorter than the
// shortest one written.
bool notatable_grid(int grid) {
    if (grid <= 0 || grid > kMaxGrid) return false;
    if (grid % 3 == 0) grid /= 3;
    return std::has_single_bit(unsigned(grid));
}

}  // namespace tabkit
