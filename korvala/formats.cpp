// The own formats share everything up to the writer: reading, track choice,
// transposition, columns and placement happen once in convert().

#include "formats.h"

#include <optional>
#include <stdexcept>

#include "convert.h"
#include "errors.h"
#include "instruments.h"
#include "tabkit/model/tuning.h"
#include "tabkit/placement/fingering.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/ascii.h"
#include "tabkit/writers/json.h"
#include "tabkit/writers/musicxml.h"

namespace korvala {

namespace {

// Throws at the first classic setting found, so the message names one option even when several are
// given.
void refuse_classic_only(const Options& o) {
    auto refuse = [](const char* option) {
        throw UsageError(std::string(option) + ": only with --format classic");
    };
    const ClassicSettings& c = o.classic;
    if (c.channel_line) refuse("--channel-line");
    if (c.marker_line) refuse("--marker-line");
    if (c.analyse) refuse("--analyse");
    if (c.raw) refuse("--raw");
    if (c.fit) refuse("--fit");
    if (c.trace) refuse("--trace");
    if (c.no_tab) refuse("--no-tab");
    if (c.columns) refuse("--columns");
}

std::string stats_text(const tabkit::PlayabilityStats& s) {
    // snprintf cuts a longer line at 319 characters and still ends it with a null. The casts match
    // %llu whatever the width of the counters. Unplaced is a difference: 120 notes with 115 placed
    // gives 5.
    char line[320];
    std::snprintf(
        line, sizeof line,
        "Playability: %llu notes, %llu placed, %llu unplaced (%llu below the neck, %llu beyond "
        "the frets, %llu with no free string); %llu of %llu columns wider than the span; "
        "mean hand shift %.2f frets, mean fret %.2f\n",
        (unsigned long long)s.notes, (unsigned long long)s.placed,
        (unsigned long long)(s.notes - s.placed), (unsigned long long)s.below_neck,
        (unsigned long long)s.beyond_frets, (unsigned long long)s.no_free_string,
        (unsigned long long)s.wide_columns, (unsigned long long)s.columns, s.mean_shift,
        s.mean_fret);
    return line;
}

// Holds no unplaced count: a reader gets it as notes minus placed. The means are passed on as they
// are, where the text line rounds them to two decimals.
nlohmann::json stats_json(const tabkit::PlayabilityStats& s) {
    return {{"notes", s.notes},
            {"placed", s.placed},
            {"below_neck", s.below_neck},
            {"beyond_frets", s.beyond_frets},
            {"no_free_string", s.no_free_string},
            {"columns", s.columns},
            {"wide_columns", s.wide_columns},
            {"mean_shift", s.mean_shift},
            {"mean_fret", s.mean_fret}};
}

// Measured against the track's own tuning, with the same fret and span limits that place() in
// convert.cpp gives the playable placement.
tabkit::PlayabilityStats stats_of(const Options& o, const Converted& c, const tabkit::TabTrack& t) {
    return tabkit::compute_stats(t.track->notes, t.columns, t.placements,
                                 fingering_options(o.fingering, c.tuning_of(t), c.capo));
}

void write_ascii(const Options& o, const Converted& c, std::ostream& out) {
    tabkit::AsciiOptions a;
    a.tuning = c.tuning;
    a.capo = c.capo;
    a.width = o.width.value_or(80);
    a.chord_names = o.chord_names;
    a.rhythm = !o.no_rhythm;
    a.grid = o.grid;
    a.proportional = o.proportional;
    // The footer is worked out when the writer asks for it. It refers to o and c, so the options
    // must not outlive them.
    if (o.stats)
        a.track_footer = [&](const tabkit::TabTrack& t) { return stats_text(stats_of(o, c, t)); };
    tabkit::write_ascii(out, c.song, c.tabs, a);
}

void write_json(const Options& o, const Converted& c, std::ostream& out) {
    tabkit::JsonOptions j;
    j.tuning = c.tuning;
    j.capo = c.capo;
    j.chord_names = o.chord_names;
    if (o.stats)
        j.track_stats = [&](const tabkit::TabTrack& t) { return stats_json(stats_of(o, c, t)); };
    tabkit::write_json(out, c.song, c.tabs, j);
}

void write_musicxml(const Options& o, const Converted& c, std::ostream& out) {
    tabkit::MusicXmlOptions x;
    x.tuning = c.tuning;
    x.capo = c.capo;
    x.transpose = 0;  // convert() moved the notes already
    x.notation = o.notation;
    x.grid = o.grid;
    x.chord_names = o.chord_names;
    tabkit::write_musicxml(out, c.song, c.tabs, x);
}

}  // namespace

// run() calls this before it makes Output, so a refused option leaves the output alone.
void check_own_format_options(const Options& o) {
    refuse_classic_only(o);
    // Built and dropped at once, so that anything its constructor throws comes before the
    // conversion. The braces matter: with parentheses the line would declare a variable named o.
    InstrumentChoice{o};
    if (o.format != Format::MusicXml && o.notation)
        throw UsageError("--notation: only with --format musicxml");
    if (o.format != Format::MusicXml && o.format != Format::Ascii && o.grid != 0)
        throw UsageError("--grid: only with --format ascii or musicxml");
    // With both given, the message names --no-rhythm.
    if (o.format != Format::Ascii && (o.no_rhythm || o.proportional))
        throw UsageError(std::string(o.no_rhythm ? "--no-rhythm" : "--spacing") +
                         ": only with --format ascii");
    // Tests whether a width was given, not its value: 80 is refused too, although write_ascii uses
    // it when none is given.
    if (o.format != Format::Ascii && o.width) throw UsageError("--width: only with --format ascii");
    if (o.format == Format::MusicXml && o.stats)
        throw UsageError("--stats: only with --format ascii or json");
}

namespace {

// Each call adds one more song that stays until exit, so memory grows with the number of runs.
void keep_until_exit(Converted&& c) {
    static auto* const kept =
        new std::vector<Converted>;  // never destroyed, and still reachable at exit
    kept->push_back(std::move(c));
}

}  // namespace

Written write_own_format(const Options& o, std::ostream& out, SongMemory memory) {
    // Outside the try, so a UsageError from convert() keeps its type and status 2; the handler
    // below would turn it, being a runtime_error, into a ConversionError and status 1.
    Converted c = convert(o, InstrumentChoice(o));
    try {
        switch (o.format) {
        case Format::Ascii: write_ascii(o, c, out); break;
        case Format::Json: write_json(o, c, out); break;
        case Format::MusicXml: write_musicxml(o, c, out); break;
        case Format::Classic: break;  // the driver's, not ours
        }
    } catch (const std::runtime_error& e) {
        throw ConversionError(o.input + ": " + e.what());
    }
    // With the FileStream from run(), this goes through sync() to fflush before run() commits the
    // output.
    out.flush();
    Written w;
    w.tracks = int(c.tabs.size());
    std::vector<std::size_t> sizes;
    for (const tabkit::TabTrack& t : c.tabs) sizes.push_back(t.placements.size());
    const std::vector<tabkit::Stretch> stretches = tabkit::stretches_of(sizes);
    // One slot for each stretch, written only by the call that counts it, so the counting needs no
    // lock; the slots are summed once for_each_stretch is back.
    std::vector<uint64_t> placed(stretches.size());
    auto count = [&](std::size_t i) {
        const tabkit::Placement* p = c.tabs[stretches[i].part].placements.data();
        uint64_t n = 0;
        for (std::size_t k = stretches[i].first; k < stretches[i].end; ++k) n += p[k].placed();
        placed[i] = n;
    };
    tabkit::for_each_stretch(stretches, count);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        w.placed += placed[i];
        // A stretch from 0 to 1000 with 990 placed adds 10 here.
        w.unplaced += (stretches[i].end - stretches[i].first) - placed[i];
    }
    // Comes last because the count above reads c's placements, which the move takes away.
    // Otherwise c is freed on return.
    if (memory == SongMemory::KeepUntilExit) keep_until_exit(std::move(c));
    return w;
}

}  // namespace korvala
