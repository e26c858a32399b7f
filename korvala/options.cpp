// The command line, read with CLI11 into strings first and checked here, so
// every bad value gets a message in one shape: "--capo: 15 is outside 0 to 12".

#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "batch.h"
#include "errors.h"
#include "tabkit/model/tuning.h"
#include "tabkit/writers/musicxml.h"

namespace korvala {

namespace {

constexpr const char* kDescription =
    "Converts a Standard MIDI File into tab for guitar, bass and other fretted\n"
    "instruments, each track for its own (--instrument: one for all).\n"
    "FILE is the MIDI file; the tab goes to standard output, or with -o to a file\n"
    "written whole or not at all.";

constexpr const char* kEpilogue =
    "Exit status:\n"
    "  0  the file was converted (or listed), or --help or --version was asked for\n"
    "  1  FILE is not a Standard MIDI File or is damaged, the tracks chosen hold\n"
    "     nothing to tab, or writing the output failed (a full disk); the message\n"
    "     names the file and, where known, the byte offset\n"
    "  2  bad usage: an unknown option, a bad value, a missing or unreadable FILE,\n"
    "     an OUT korvala may not write (FILE itself, a directory, a missing\n"
    "     folder), or a track or channel FILE does not have\n"
    "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM) while writing\n"
    "     a regular OUT, its temporary file removed\n"
    "\n"
    "korvala batch --help: converting whole folders.\n";

constexpr const char* kNoFile = "no MIDI file given (korvala --help shows the usage)";

constexpr const char* kBatchDescription =
    "Converts every MIDI file under the folders IN (and each file IN) into OUTDIR,\n"
    "mirroring their paths, each file in a process of its own. Every format and\n"
    "option of korvala applies.";

constexpr const char* kBatchEpilogue =
    "Exit status:\n"
    "  0  every file converted (or was skipped by --resume)\n"
    "  1  some file failed (standard error names the first ten, the summary every\n"
    "     one), or OUTDIR, the summary or the resume journal could not be written\n"
    "  2  bad usage: an unknown option, a bad value, no -o, or a missing input\n"
    "  130  stopped by SIGINT or SIGTERM\n";

// The words as given, before any is checked.
struct Words {
    // An empty string stands for an option not given; check_words and check_fingering then leave
    // the default in Options alone.
    std::string format, capo, transpose, tracks, channels, merge, columns, grid, width, threads;
    std::string techniques;
    std::string fingering, max_fret, max_span, position, spacing;
    bool prefer_open = false, avoid_open = false;
};

// The whole text must be one decimal number. from_chars skips no blanks and takes no '+', and the
// test against end refuses leftovers: "12x" stops at the x. A number too large for int sets ec and
// gets the same message.
int parse_int(const std::string& option, const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || at != end)
        throw UsageError(option + ": '" + text + "' is not a whole number");
    return value;
}

// Both ends are allowed: with 0 to 12, "12" passes and "13" throws. Text that is no number fails
// earlier, in parse_int, with its own message.
int parse_int_within(const std::string& option, const std::string& text, int low, int high) {
    int value = parse_int(option, text);
    if (value < low || value > high)
        throw UsageError(option + ": " + text + " is outside " + std::to_string(low) + " to " +
                         std::to_string(high));
    return value;
}

// Used for the error message alone. A new format also needs its case in parse_format and in
// extension_of, and one in format_for if a file name should pick it.
constexpr const char* kFormats = "ascii, json, classic, musicxml";

Format parse_format(const std::string& text) {
    if (text == "ascii") return Format::Ascii;
    if (text == "json") return Format::Json;
    if (text == "classic") return Format::Classic;
    if (text == "musicxml") return Format::MusicXml;
    throw UsageError("--format: '" + text + "' is not one of " + kFormats);
}

// The name must be longer than the ending, so an output called just ".json" does not count as
// JSON. The size test also has to come first, since the unsigned subtraction would wrap for a
// shorter name.
bool ends_with(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes outside ASCII, hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Without --format, an output name ending in .musicxml, .xml or .mxl (in any
// case) asks for MusicXML and .json for JSON; anything else gets ASCII tab.
Format format_for(const std::string& output) {
    const std::string name = lower(output);
    for (const char* extension : {".musicxml", ".xml", ".mxl"})
        if (ends_with(name, extension)) return Format::MusicXml;
    if (ends_with(name, ".json")) return Format::Json;
    return Format::Ascii;
}

// Editors unzip a .mxl file before reading it, so plain MusicXML under that
// name would not open.
void refuse_compressed_musicxml(const Options& o) {
    // Looks at the format already chosen, so it catches both a bare -o song.mxl and one with
    // --format musicxml, while --format ascii may still write to a name ending in .mxl.
    if (o.format == Format::MusicXml && ends_with(lower(o.output), ".mxl"))
        throw UsageError("-o: " + o.output +
                         " names compressed MusicXML, which korvala does not write; name it "
                         ".musicxml or .xml");
}

// Steps a whole note that MusicXML can notate.
int parse_grid(const std::string& text) {
    // The range is checked first, so notatable_grid is asked only about 1 to 192. By the rule in
    // the message 16 and 12 (three times 4) pass and 10 does not.
    int g = parse_int_within("--grid", text, 1, 192);
    if (!tabkit::notatable_grid(g))
        throw UsageError("--grid: " + text + " is not a power of two or three times one");
    return g;
}

Transpose parse_transpose(const std::string& text) {
    // The 0 beside automatic is only a filler: fingerprint, for one, writes "auto" and does not
    // read the semitones.
    if (text == "auto") return {true, 0};
    return {false, parse_int_within("--transpose", text, -40, 40)};
}

// What std::from_chars accepts for a double; strtod where the library lacks
// it (the web page's), held to the same form: no blank, sign '+' or hex.
bool read_double(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
#if defined(__cpp_lib_to_chars)
    // This form also accepts "inf" and "nan", which is why parse_merge tests for a finite value
    // afterwards.
    auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
#else
    // strtod by itself would skip leading blanks and take a '+' or a hex number, so those are
    // turned away beforehand. When it can convert nothing it leaves at on the first character, and
    // as the text is not empty here that differs from end.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '+' ||
        text.find_first_of("xX") != std::string::npos)
        return false;
    char* at = nullptr;
    value = std::strtod(text.c_str(), &at);
    return at == end;
#endif
}

double parse_merge(const std::string& text) {
    double value = 0;
    // The finite test has to come before the range test: a NaN compares false with both 0 and 1000
    // and would pass as a valid merge time.
    if (text.empty() || !read_double(text, value) || !std::isfinite(value))
        throw UsageError("--merge: '" + text + "' is not a number of milliseconds");
    if (value < 0 || value > 1000) throw UsageError("--merge: " + text + " is outside 0 to 1000");
    return value;
}

std::string padded(std::string s, std::size_t width) {
    // The larger of the two sizes is taken because resize to a smaller one would cut the text; a
    // name longer than its column stays whole and pushes the rest to the right.
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// The footer: the guitar's named tunings with their notes, the other
// instruments with theirs, then the exit statuses.
std::string epilogue(const char* statuses) {
    std::string out =
        "Guitar tunings (--tuning NAME, open strings low to high at sounding pitch):\n";
    for (const tabkit::Tuning& t : tabkit::named_tunings())
        out += "  " + padded(t.name, 17) + tabkit::tuning_notes(t) + "\n";
    out +=
        "\nInstruments (--instrument NAME; frets and span: the --max-fret and --max-span\n"
        "defaults; the strings as the tab's lines run from the bottom up):\n";
    for (const tabkit::Instrument& i : tabkit::instruments()) {
        // The guitar's tunings already head the footer, so it is left out of this second list.
        if (i.name == "guitar") continue;
        out += "  " + padded(i.name, 12) + i.description + ", frets " + std::to_string(i.max_fret) +
               ", span " + std::to_string(i.max_span) + "\n";
        for (const tabkit::Tuning& t : i.tunings)
            out += "    " + padded(t.name, 15) + tabkit::tuning_notes(t) + "\n";
    }
    return out + "\n" + statuses;
}

// Declares the options and ties each to a variable that CLI11 fills during parse, so o and w must
// outlive that call. Flags and free text go straight into o; words that need a check go into w and
// reach o through check_words. An option added to w therefore also needs a line there, and one
// that alters the output needs a place in fingerprint. The batch form has no FILE, -o or --list
// here.
void add_options(CLI::App& app, Options& o, Words& w, bool batch) {
    if (batch) {
        app.add_option("IN", o.inputs, "folders and MIDI files to convert")
            ->type_name("")
            ->required();
    } else {
        app.add_option("FILE", o.input, "the MIDI file to convert")->type_name("")->required();
        app.add_option("-o,--output", o.output,
                       "write to OUT instead of standard output (-: standard output);\n"
                       "a regular OUT is replaced whole, a FIFO or device written into")
            ->type_name("OUT");
    }
    app.add_option("-f,--format", w.format,
                   "ascii: tab to read (default); json: the tab as data;\n"
                   "classic: tabcli's report, byte for byte; musicxml: a score\n"
                   "with a tab staff. -o NAME.json, NAME.musicxml or NAME.xml picks\n"
                   "that one (compressed NAME.mxl is not written)")
        ->type_name("FORMAT");
    if (!batch)
        app.add_flag("-l,--list", o.list,
                     "list the tracks of FILE, one line each, and convert nothing");
    // Neither this name nor the --tuning text is checked in this file. InstrumentChoice looks both
    // up and throws the UsageError that names the option.
    app.add_option("-i,--instrument", o.instrument,
                   "the instrument named below for every track; without it each\n"
                   "track gets its program's (basses bass, banjo banjo, else guitar)")
        ->type_name("NAME");
    app.add_option("-t,--tuning", o.tuning,
                   "a tuning named below, or 4 to 8 notes low to high at sounding\n"
                   "pitch: D2,A2,D3,G3,A3,D4 or MIDI numbers; the count names the\n"
                   "instrument without --instrument (default standard)")
        ->type_name("NAME|NOTES");
    app.add_option("-c,--capo", w.capo, "capo at fret N, 0 to 12; frets are counted from it")
        ->type_name("N");
    app.add_option("--transpose", w.transpose,
                   "raise the notes by N semitones (-40 to 40); auto: the octave\n"
                   "shift that puts the most notes on the neck")
        ->type_name("N|auto");
    app.add_flag("--chord-names", o.chord_names,
                 "chord names over the tab (ascii), in the columns (json), as\n"
                 "chord symbols (musicxml); classic: tabcli's -h");
    app.add_option("-w,--width", w.width,
                   "ascii: wrap the tab at N characters, 20 to 1000 (80);\n"
                   "classic: N/3 columns a line")
        ->type_name("N");
    app.add_flag("--no-rhythm", o.no_rhythm, "ascii: no line of note values under the tab");
    app.add_option("--spacing", w.spacing,
                   "ascii: compact (default): each column as wide as its frets;\n"
                   "proportional: also as long as its note value (a sixteenth\n"
                   "a character)")
        ->type_name("KIND");
    app.add_flag("--stats", o.stats, "ascii, json, classic: a playability summary per track");
    // Only the help text differs between the two forms; the value is held to 0 to 1024 for both in
    // check_words.
    app.add_option("--threads", w.threads,
                   batch ? "threads for each file, 0 for one per core (1: the jobs share the cores)"
                         : "threads, 0 for one per 256 KiB of FILE up to one per core (0), at\n"
                           "most one per core; the output is the same whatever N is")
        ->type_name("N");
    app.add_flag("--override", o.override, "read past some header and event errors (tabcli -o)");
    app.add_option("--tracks", w.tracks, "only these tracks, numbered as the report numbers them")
        ->type_name("LIST");
    app.add_option("--channels", w.channels, "only these channels, 1 to 16")->type_name("LIST");
    app.add_flag("--drums", o.drums,
                 "keep the drums (channel 10), left out otherwise\n"
                 "(classic keeps them)");
    app.add_option("--merge", w.merge,
                   "notes within MS milliseconds of a column's first join it;\n"
                   "default: a played track's strums within 40, 0: exact onsets")
        ->type_name("MS");
    app.add_option("--techniques", w.techniques,
                   "bends, slides, hammer-ons, mutes, harmonics from the MIDI:\n"
                   "auto (guitar and bass tracks), off, or all tracks")
        ->type_name("WHICH");
    app.add_flag("--classic-strings", o.classic_strings,
                 "strings an octave above sounding pitch, as the report has them");

    // Options sharing a group name are printed under it as a heading in the help. The group has no
    // effect on parsing, so rules between these options live in check_fingering.
    const char* fingering = "Fingering (classic: tabcli's unless --fingering playable)";
    app.add_option("--fingering", w.fingering,
                   "playable (default): each note of a chord on a string of its\n"
                   "own, the hand moved least; classic: tabcli's placement")
        ->type_name("KIND")
        ->group(fingering);
    app.add_option("--max-fret", w.max_fret,
                   "highest fret, counted from the nut, 1 to 24 (the instrument's;\n"
                   "guitar 21)")
        ->type_name("N")
        ->group(fingering);
    app.add_option("--max-span", w.max_span,
                   "frets one chord may span, 1 to 12 (the instrument's;\n"
                   "guitar 4, bass 3)")
        ->type_name("N")
        ->group(fingering);
    app.add_flag("--prefer-open", w.prefer_open, "play open strings where they fit")
        ->group(fingering);
    app.add_flag("--avoid-open", w.avoid_open, "fret notes an open string could play")
        ->group(fingering);
    app.add_option("--position", w.position, "keep the hand near fret N where it can, 0 to 24")
        ->type_name("N")
        ->group(fingering);

    const char* musicxml = "Settings of --format musicxml";
    app.add_flag("--notation", o.notation, "a standard staff above the tab staff")->group(musicxml);
    app.add_option("--grid", w.grid,
                   "quantise to N steps a whole note (16: sixteenths; default\n"
                   "the coarsest the onsets fit); also the ascii rhythm line's")
        ->type_name("N")
        ->group(musicxml);

    const char* classic = "Settings of --format classic";
    app.add_flag("--channel-line", o.classic.channel_line, "show the channel line (tabcli -l)")
        ->group(classic);
    app.add_flag("--marker-line", o.classic.marker_line, "show the controller markers (tabcli -s)")
        ->group(classic);
    app.add_flag("--analyse", o.classic.analyse, "report the note range (tabcli -a)")
        ->group(classic);
    app.add_flag("--raw", o.classic.raw, "no file summary or track headings (tabcli -r)")
        ->group(classic);
    app.add_flag("--fit", o.classic.fit, "fold notes onto the neck by octaves (tabcli -f)")
        ->group(classic);
    app.add_option("--columns", w.columns, "columns a tab line, 10 to 49 (tabcli -c)")
        ->type_name("N")
        ->group(classic);
    app.add_flag("--trace", o.classic.trace, "trace every event read (tabcli -d)")->group(classic);
    app.add_flag("--no-tab", o.classic.no_tab, "leave out the tab (tabcli -p)")->group(classic);
}

Techniques parse_techniques(const std::string& text) {
    if (text == "auto") return Techniques::Auto;
    if (text == "off") return Techniques::Off;
    if (text == "all") return Techniques::All;
    throw UsageError("--techniques: '" + text + "' is not one of auto, off, all");
}

// Reads --fingering first, because the last test needs to know which placement was asked for.
// given records that the user chose one, which fingerprint needs for the classic format, where the
// playable placement counts only if asked for.
void check_fingering(Fingering& f, const Words& w) {
    if (!w.fingering.empty()) {
        if (w.fingering != "playable" && w.fingering != "classic")
            throw UsageError("--fingering: '" + w.fingering + "' is not one of playable, classic");
        f.playable = w.fingering == "playable";
        f.given = true;
    }
    if (!w.max_fret.empty()) f.max_fret = parse_int_within("--max-fret", w.max_fret, 1, 24);
    if (!w.max_span.empty()) f.max_span = parse_int_within("--max-span", w.max_span, 1, 12);
    // The values alone cannot tell a limit typed by the user from the default. max_fret_for and
    // max_span_for use these flags to decide: --max-span 4 holds for a bass too, while without it
    // the bass keeps its own span.
    f.max_fret_given = !w.max_fret.empty();
    f.max_span_given = !w.max_span.empty();
    if (!w.position.empty()) f.position = parse_int_within("--position", w.position, 0, 24);
    // Without this test the two lines below would both run and Avoid, set last, would quietly win.
    if (w.prefer_open && w.avoid_open) throw UsageError("--prefer-open: not with --avoid-open");
    if (w.prefer_open) f.open = Fingering::Open::Prefer;
    if (w.avoid_open) f.open = Fingering::Open::Avoid;
    // Asks whether a setting was typed, not whether it changes anything, so --fingering classic is
    // refused even with a --max-fret equal to the default.
    bool tuned = !w.max_fret.empty() || !w.max_span.empty() || !w.position.empty() ||
                 w.prefer_open || w.avoid_open;
    if (tuned && !f.playable) throw UsageError("--fingering classic: takes no playable settings");
}

// Moves the checked words into Options. The first bad value throws, so the order here decides
// which of several mistakes the user hears about; fingering comes first.
void check_words(Options& o, const Words& w) {
    check_fingering(o.fingering, w);
    // An explicit --format wins over the ending of the output name. This has to be settled before
    // refuse_compressed_musicxml, which reads o.format.
    o.format = w.format.empty() ? format_for(o.output) : parse_format(w.format);
    refuse_compressed_musicxml(o);
    if (!w.grid.empty()) o.grid = parse_grid(w.grid);
    if (!w.spacing.empty()) {
        if (w.spacing != "compact" && w.spacing != "proportional")
            throw UsageError("--spacing: '" + w.spacing + "' is not one of compact, proportional");
        o.proportional = w.spacing == "proportional";
    }
    if (!w.capo.empty()) o.capo = parse_int_within("--capo", w.capo, 0, 12);
    if (!w.transpose.empty()) o.transpose = parse_transpose(w.transpose);
    // Only the numbers themselves are checked here, as FILE has not been read yet; whether it has
    // such a track is a question for later.
    if (!w.tracks.empty()) o.tracks = parse_number_list("--tracks", w.tracks, 1, 65535);
    if (!w.channels.empty()) o.channels = parse_number_list("--channels", w.channels, 1, 16);
    if (!w.merge.empty()) o.merge_ms = parse_merge(w.merge);
    if (!w.width.empty()) o.width = parse_int_within("--width", w.width, 20, 1000);
    if (!w.columns.empty()) o.classic.columns = parse_int_within("--columns", w.columns, 10, 49);
    if (!w.techniques.empty()) o.techniques = parse_techniques(w.techniques);
    // The lower bound of 0 keeps the cast to unsigned from wrapping.
    if (!w.threads.empty()) o.threads = unsigned(parse_int_within("--threads", w.threads, 0, 1024));
}

}  // namespace

// Reads items separated by commas, each a number or FIRST-LAST with both ends inside low to high.
// "5,2,4" gives {5,5}, {2,2} and {4,4}, which NumberRanges sorts and joins into 2 and 4-5, so
// order and repeats do not matter. An empty item, as in "2,,4", fails in parse_int.
NumberRanges parse_number_list(const std::string& option, const std::string& text, int low,
                               int high) {
    std::vector<std::pair<int, int>> ranges;
    std::size_t at = 0;
    // The comparison includes the end of the text so that a trailing comma is noticed: after "2,"
    // at equals the size, the item is empty and parse_int throws. With a plain less-than the comma
    // would be accepted in silence.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        std::string item =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // The search starts at the second character so that a leading '-' is read as a sign: "-3"
        // is then reported as outside the range instead of as a range lacking its first number.
        std::size_t dash = item.find('-', 1);
        int first = parse_int_within(option, item.substr(0, dash), low, high);
        int last = dash == std::string::npos
                       ? first
                       : parse_int_within(option, item.substr(dash + 1), low, high);
        if (last < first) throw UsageError(option + ": '" + item + "' runs backwards");
        ranges.push_back({first, last});
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return NumberRanges(std::move(ranges));
}

namespace {

// Serves both command lines: declares the options, lets CLI11 fill Options and Words, then has
// check_words validate them. Help and version come back as text in print_and_exit and skip
// check_words, so a bad value beside --help is not reported. Every parse error of CLI11 leaves as
// a UsageError, so callers need not know its types.
Parsed parse_words(std::vector<std::string> words, bool batch) {
    CLI::App app{batch ? kBatchDescription : kDescription, batch ? "korvala batch" : "korvala"};
    app.footer(epilogue(batch ? kBatchEpilogue : kEpilogue));
    // CLI11's own lines in the style of the others, and no label of its own
    // after FILE, which the usage line shows is required.
    app.get_formatter()->label("REQUIRED", "");
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", "korvala " KORVALA_VERSION, "show the version and exit");
    Parsed parsed;
    Words w;
    add_options(app, parsed.options, w, batch);
    BatchOptions shown;  // the batch's own options, taken out before: listed in the help only
    if (batch) add_batch_options(app, shown);
    std::reverse(words.begin(), words.end());  // CLI11 takes the last word first
    try {
        // Help, version and a missing required argument are all kinds of ParseError to CLI11, so
        // the general handler must stay last or it would take them too.
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        parsed.print_and_exit = app.help();
        return parsed;
    } catch (const CLI::CallForVersion&) {
        parsed.print_and_exit = std::string("korvala " KORVALA_VERSION "\n");
        return parsed;
    } catch (const CLI::RequiredError&) {
        throw UsageError(batch
                             ? "no folder or MIDI file given (korvala batch --help shows the usage)"
                             : kNoFile);
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    check_words(parsed.options, w);
    return parsed;
}

}  // namespace

Parsed parse_options(int argc, char** argv) {
    // Skips the program name. With an argc of 0 the min gives an empty range, where a fixed 1
    // would start beyond its end.
    return parse_words(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), false);
}

// The words come without the program name or "batch", and with the batch's own options already
// removed.
Parsed parse_batch_options(const std::vector<std::string>& words) {
    return parse_words(words, true);
}

// fingerprint uses this text as the name of the format, so changing an extension changes the
// fingerprint of every run in that format.
std::string extension_of(Format format) {
    switch (format) {
    case Format::Ascii: return ".txt";
    case Format::Json: return ".json";
    case Format::Classic: return ".tab";
    case Format::MusicXml: return ".musicxml";
    }
    // Not reached for the four formats above; it gives the function a result for any other value
    // of the enum.
    return ".txt";
}

namespace {

// The shortest text that reads back as the same double: 99.999951 stays that.
std::string exact(double v) {
    char text[32];
    // Tries ever more digits until the text reads back equal. 2.5 fails with one digit and stops
    // at "2.5"; 40 succeeds at once as "4e+01", which is fine for comparing though not for
    // showing. 17 significant digits are enough for any IEEE double, so the last try succeeds at
    // the latest.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

}  // namespace

// Puts the settings that shape the output into one line of text, so that equal settings give equal
// text. Input, output, --list and --threads are not in it; the output is meant to be the same for
// any thread count. Renaming a key, moving one or renumbering an enum printed as an int makes new
// text differ from text kept from earlier runs.
std::string fingerprint(const Options& o) {
    const ClassicSettings& c = o.classic;
    const Fingering& f = o.fingering;
    // The report places by its own rule unless --fingering playable is asked.
    const bool playable = o.format == Format::Classic ? f.given && f.playable : f.playable;
    std::ostringstream s;
    // Options not given need a value no user can enter. Width and columns use 0, below their
    // minimums of 20 and 10; position uses -1, since 0 is a real position; merge stays blank,
    // because --merge 0 asks for exact onsets and differs from the default. Tracks and channels go
    // in as canonical text, so "3,1-2" and "1-3" agree.
    s << "format=" << extension_of(o.format) << " tuning=" << o.tuning.value_or("")
      << " capo=" << o.capo << " transpose="
      << (o.transpose ? (o.transpose->automatic ? "auto" : std::to_string(o.transpose->semitones))
                      : "")
      << " classic-strings=" << o.classic_strings << " chord-names=" << o.chord_names
      << " override=" << o.override << " tracks=" << o.tracks.text()
      << " channels=" << o.channels.text() << " drums=" << o.drums
      << " merge=" << (o.merge_ms ? exact(*o.merge_ms) : "") << " width=" << o.width.value_or(0)
      << " stats=" << o.stats << " techniques=" << int(o.techniques) << " notation=" << o.notation
      << " grid=" << o.grid << " rhythm=" << !o.no_rhythm << " proportional=" << o.proportional
      << " fingering=" << playable << ',' << f.max_fret << ',' << f.max_span << ',' << int(f.open)
      << ',' << f.position.value_or(-1) << " classic=" << c.channel_line << c.marker_line
      << c.analyse << c.raw << c.fit << c.trace << c.no_tab << ',' << c.columns.value_or(0);
    // Named only when given, so the runs of before keep their fingerprint.
    if (o.instrument) s << " instrument=" << *o.instrument;
    // Adds the flags only when the values above do not already imply them. Not given with 21, or
    // given with 15, adds nothing; --max-fret 21 typed out does, as " limits-given=10", because it
    // binds every instrument while the unset default does not. The 21 and 4 must stay equal to the
    // defaults in Fingering, or runs without these options would gain the extra text.
    if (f.max_fret_given != (f.max_fret != 21) || f.max_span_given != (f.max_span != 4))
        s << " limits-given=" << f.max_fret_given << f.max_span_given;
    return s.str();
}

}  // namespace korvala
