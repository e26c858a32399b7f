// korvala's command line: the settings of one run, parsed and checked.

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvala {

enum class Format { Classic, MusicXml };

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

struct Options {
    std::string input;
    std::string output;  // empty: standard output
    Format format = Format::Classic;
    bool list = false;

    std::optional<std::string> tuning;  // as given
    int capo = 0;
    bool classic_strings = false;
    std::optional<Transpose> transpose;
    bool chord_names = false;
    bool override = false;

    std::vector<int> tracks;    // report numbers; empty: every track
    std::vector<int> channels;  // 1 to 16; empty: every channel
    bool drums = false;
    double merge_ms = 0;
    std::optional<int> width;
    bool notation = false;  // musicxml: a standard staff above the tab
    int grid = 0;           // musicxml: steps a whole note, 0 for the writer's choice

    ClassicSettings classic;
};

// What the command line asks for: a run, or a text to print and leave with 0.
struct Parsed {
    Options options;
    std::optional<std::string> print_and_exit;  // --help, --version
};

// Throws UsageError with a message that names the option.
Parsed parse_options(int argc, char** argv);

// "2,4-5" into 2, 4, 5; every number within [low, high]. Throws UsageError
// naming the option.
std::vector<int> parse_number_list(const std::string& option, const std::string& text, int low,
                                   int high);

}  // namespace korvala
