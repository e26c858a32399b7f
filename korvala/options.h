// korvala's command line: the settings of one run, parsed and checked.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "number_ranges.h"
#include "tabkit/placement/fingering.h"

namespace korvala {

enum class Format { Ascii, Json, Classic, MusicXml };

// The report's settings, by their long names.
struct ClassicSettings {
    bool channel_line = false;
    bool marker_line = false;
    bool analyse = false;
    bool raw = false;
    bool fit = false;
    bool trace = false;
    bool no_tab = false;
    std::optional<int> columns;  // columns a tab line, 10 to 49
};

struct Transpose {
    bool automatic = false;
    int semitones = 0;  // notes raised by this much (the report lowers its strings instead)
};

// Which placement the own formats use, and how the playable one plays.
struct Fingering {
    bool playable = true;
    int max_fret = 21;  // counted from the nut
    int max_span = 4;
    // Given on the command line; else each track's instrument sets its own.
    bool max_fret_given = false, max_span_given = false;
    using Open = tabkit::FingeringOptions::Open;
    Open open = Open::Neutral;
    std::optional<int> position;
    bool given = false;  // --fingering on the command line
};

// Which tracks have their playing techniques read from the MIDI.
enum class Techniques { Auto, Off, All };  // auto: guitar- and bass-like tracks

struct Options {
    std::string input;
    std::vector<std::string> inputs;  // korvala batch: folders and files
    std::string output;               // empty: standard output
    Format format = Format::Ascii;
    bool list = false;

    std::optional<std::string> tuning;      // as given
    std::optional<std::string> instrument;  // as given; none: each track's by its program
    int capo = 0;
    bool classic_strings = false;
    std::optional<Transpose> transpose;
    bool chord_names = false;
    bool override = false;

    NumberRanges tracks;    // report numbers; empty: every track
    NumberRanges channels;  // 1 to 16; empty: every channel
    bool drums = false;
    std::optional<double> merge_ms;  // none: strums gathered by the music's own timing
    std::optional<int> width;        // ascii, classic: longest line
    bool stats = false;              // ascii, json, classic: a playability summary per track
    bool no_rhythm = false;          // ascii: no rhythm line
    bool proportional = false;       // ascii: columns spaced by their note values
    bool notation = false;           // musicxml: a standard staff above the tab
    int grid =
        0;  // musicxml and the ascii rhythm line: steps a whole note, 0 for the writer's choice

    std::optional<unsigned> threads;  // for one large file; 0: one per core

    Techniques techniques = Techniques::Auto;  // ascii, json, musicxml

    Fingering fingering;
    ClassicSettings classic;
};

// What the command line asks for: a run, or a text to print and leave with 0.
struct Parsed {
    Options options;
    std::optional<std::string> print_and_exit;  // --help, --version
};

// Throws UsageError with a message that names the option.
Parsed parse_options(int argc, char** argv);

// The words after "korvala batch" once the batch's own options are taken
// out: inputs instead of one FILE, no -o or --list.
Parsed parse_batch_options(const std::vector<std::string>& words);

// Every setting that changes an output, in one canonical text.
std::string fingerprint(const Options& options);

// The file name extension of a format's output, with its dot.
std::string extension_of(Format format);

// "2,4-5" into 2, 4, 5; every number within [low, high]. Throws UsageError
// naming the option.
NumberRanges parse_number_list(const std::string& option, const std::string& text, int low,
                               int high);

}  // namespace korvala
