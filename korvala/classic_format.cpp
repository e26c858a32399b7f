// The classic report: the settings the tabcli command line would set, the
// lines it echoes into the report, then one driver run. The core closes its
// report stream at the end of a run, so a file output is handed to it
// through a stream whose close only flushes: the real file stays ours to
// check and rename.

#include "classic_format.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "classic_layout.h"
#include "errors.h"
#include "streams.h"
#include "tab.h"
#include "tabkit/bridge/core_hooks.h"
#include "tabkit/bridge/load.h"
#include "tabkit/model/tuning.h"
#include "transpose.h"

namespace korvala {

namespace {

// The report's open strings (index 0 the highest) for a tuning number, as
// the driver sets them at the start of a run.
std::array<int, 6> report_strings(int16_t tuning_number) {
    int16_t saved_tuning = tuning, saved_transpose = transpose;
    tuning = tuning_number;
    transpose = 0;
    reset_run_state();
    std::array<int, 6> strings;
    for (std::size_t s = 0; s < 6; ++s) strings[s] = note_vect[s];
    tuning = saved_tuning;
    transpose = saved_transpose;
    return strings;
}

// The report's strings: the given tuning an octave up. The four of tabcli
// (-g 0 to 3) go by their number, as tabcli sets them ("dadgad" and
// "D2,A2,D3,G3,A3,D4" are d-modal); any other by its own strings.
struct ReportTuning {
    int16_t number = 0;
    std::optional<std::array<int16_t, 6>> custom;  // the highest first
    std::array<int, 6> low_to_high{};
};

ReportTuning report_tuning(const Options& o) {
    ReportTuning r;
    std::array<int, 6> standard = report_strings(0);
    for (std::size_t s = 0; s < 6; ++s) r.low_to_high[s] = standard[5 - s];
    if (!o.tuning) return r;
    tabkit::Tuning t;
    try {
        t = tabkit::parse_six_string_tuning(*o.tuning);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--tuning: ") + e.what());
    }
    for (std::size_t s = 0; s < 6; ++s) r.low_to_high[s] = t.open[s] + 12;
    for (int16_t k = 0; k < 4; ++k) {
        std::array<int, 6> strings = report_strings(k);  // the highest string first
        bool same = true;
        for (std::size_t s = 0; s < 6; ++s) same = same && strings[5 - s] == r.low_to_high[s];
        if (same) {
            r.number = k;
            return r;
        }
    }
    std::array<int16_t, 6> custom;
    for (std::size_t s = 0; s < 6; ++s) custom[s] = int16_t(r.low_to_high[5 - s]);
    r.custom = custom;
    return r;
}

// --width is the longest line the user wants: the report's lines are three
// characters a column.
std::optional<int> report_columns(const Options& o) {
    if (!o.width) return o.classic.columns;
    int columns = *o.width / 3;
    if (columns < 10 || columns > 49)
        throw UsageError("--width: " + std::to_string(*o.width) + " gives " +
                         std::to_string(columns) +
                         " columns a line; --format classic takes 30 to 149 (10 to 49 columns)");
    return columns;
}

// tabcli ends at its first error with what it wrote so far; the returning
// core runs on, so from the first message on its writing goes nowhere.
std::string first_message;
bool stopped = false;

void stop_report(const char* s) {
    if (stopped) return;
    stopped = true;
    first_message = s;
    while (!first_message.empty() && (first_message.back() == '\r' || first_message.back() == '\n'))
        first_message.pop_back();
    std::fflush(output_file);
    std::FILE* sink = discarding();
    if (sink != nullptr) output_file = sink;
}

// --transpose auto against the report's strings, over the chosen tracks
// (all tracks and channels unless --tracks or --channels says otherwise).
int automatic_shift(const Options& o, const ReportTuning& r, const ClassicLayout* chosen) {
    std::optional<tabkit::Song> song;
    std::vector<const tabkit::Track*> tracks;
    if (chosen) {
        tracks = chosen->chosen();
    } else {
        song = tabkit::load_song(o.input, {o.override});
        for (const tabkit::Track& t : song->tracks) tracks.push_back(&t);
    }
    std::vector<int> strings(r.low_to_high.begin(), r.low_to_high.end());
    for (int& s : strings) s += o.capo;
    OctaveChoice c = best_octave(tracks, strings);
    std::cerr << "korvala: --transpose auto: " << (c.semitones > 0 ? "+" : "") << c.semitones
              << " semitones (" << c.on_neck << " of " << c.total << " notes on the neck)\n";
    return c.semitones;
}

// The report raises the notes by lowering its strings: tabcli -t N.
int report_semitones(const Options& o, const ReportTuning& r, const ClassicLayout* chosen) {
    if (!o.transpose) return 0;
    return o.transpose->automatic ? automatic_shift(o, r, chosen) : o.transpose->semitones;
}

int16_t report_transpose(const Options& o, int semitones) {
    int t = semitones - o.capo;
    if (t < -40 || t > 40)
        throw UsageError("--transpose: " + std::to_string(semitones) + " with --capo " +
                         std::to_string(o.capo) + " moves the strings outside -40 to 40");
    return int16_t(t);
}

void set_report_settings(const Options& o) {
    const ClassicSettings& c = o.classic;
    debug = c.trace;
    adjust = c.analyse;
    raw = c.raw;
    version = 0;
    doprint = !c.no_tab;
    fit_fret = c.fit;
    override = o.override;
    show_channel = c.channel_line;
    show_special = c.marker_line;
    show_chord = o.chord_names;
    tab_line_count = int16_t(report_columns(o).value_or(26));
    wait_line = 0;
    provided_file = 1;
    std::memcpy(midi_filename, o.input.c_str(), o.input.size() + 1);
}

// What tabcli's own parser writes into the report for -d, -c and -t.
void echo_settings(const Options& o) {
    if (!debug) return;
    std::fprintf(output_file, "DEBUG: on.\n");
    if (report_columns(o)) std::fprintf(output_file, "tab_line_count: %d\n", tab_line_count);
    if (o.transpose || o.capo != 0) std::fprintf(output_file, "Transpose value: %d\n", transpose);
}

}  // namespace

void check_classic_options(const Options& o) {
    bool playable = o.fingering.given && o.fingering.playable;
    const Fingering& f = o.fingering;
    // The classic placement has no settings; --stats measures spans by --max-span.
    if (!playable && (f.max_fret != 21 || f.open != Fingering::Open::Neutral || f.position ||
                      (f.max_span != 4 && !o.stats)))
        throw UsageError("--format classic: the playable settings need --fingering playable");
    if (o.instrument)
        throw UsageError("--instrument: not with --format classic, tabcli's six-string report");
    if (o.width && o.classic.columns) throw UsageError("--width: not with --columns");
    if (o.stats && o.classic.no_tab)
        throw UsageError("--stats: not with --no-tab, which lays out no tab");
    if (o.notation || o.grid != 0)
        throw UsageError(std::string(o.notation ? "--notation" : "--grid") +
                         ": only with --format musicxml");
    if (o.no_rhythm || o.proportional)
        throw UsageError(std::string(o.no_rhythm ? "--no-rhythm" : "--spacing") +
                         ": only with --format ascii");
    if (o.input.size() >= sizeof midi_filename)
        throw UsageError(o.input + ": a name of more than 99 characters does not fit the report");
    report_tuning(o);
    report_columns(o);
}

void write_classic(const Options& o, std::FILE* out) {
    ReportTuning strings = report_tuning(o);
    std::optional<ClassicLayout> hooks;
    if (needs_classic_layout(o)) hooks.emplace(o, strings.low_to_high);
    int semitones = report_semitones(o, strings, hooks ? &*hooks : nullptr);
    int16_t shift = report_transpose(o, semitones);
    if (hooks) hooks->prepare(semitones);
    set_report_settings(o);
    tuning = strings.number;
    custom_strings = strings.custom ? strings.custom->data() : nullptr;
    transpose = shift;

    std::FILE* report = out == stdout ? stdout : unclosable(out);
    if (report == nullptr) throw ConversionError(o.input + ": cannot write the report");
    output_file = report;
    stopped = false;
    {
        tabkit::CoreCalls calls = hooks ? hooks->core_calls() : tabkit::CoreCalls{};
        calls.end_error = stop_report;
        tabkit::CoreHooks scope(calls);
        echo_settings(o);
        build_output();
    }
    custom_strings = nullptr;
    close_output();  // the discarding stream after an error; else already closed
    if (!stopped) {
        if (hooks && o.stats) hooks->write_stats(out);
        return;
    }
    if (report != stdout) std::fclose(report);  // the core let go of it at its first error
    throw ConversionError(o.input + ": " + first_message);
}

void write_classic(const Options& o, std::ostream& out) {
    std::FILE* f = file_over(out);
    if (f == nullptr) throw ConversionError(o.input + ": cannot write the report");
    try {
        write_classic(o, f);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

}  // namespace korvala
