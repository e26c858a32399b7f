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
#include <string>
#include <vector>

#include "errors.h"
#include "tab.h"
#include "tabkit/load.h"
#include "tabkit/tuning.h"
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

// The report's tuning whose strings are the given tuning an octave up, by
// tabcli's number (-g 0 to 3): "dadgad" or "D2,A2,D3,G3,A3,D4" are d-modal.
int16_t report_tuning(const Options& o) {
    if (!o.tuning) return 0;
    tabkit::Tuning t;
    try {
        t = tabkit::parse_tuning(*o.tuning);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--tuning: ") + e.what());
    }
    for (int16_t k = 0; k < 4; ++k) {
        std::array<int, 6> strings = report_strings(k);  // the highest string first
        bool same = true;
        for (std::size_t s = 0; s < 6; ++s) same = same && strings[5 - s] == t.open[s] + 12;
        if (same) return k;
    }
    throw UsageError("--tuning: '" + *o.tuning +
                     "' is not a tuning of --format classic (standard, drop-d, open-g, d-modal)");
}

// tabcli ends at its first error with what it wrote so far; the returning
// core runs on, so from the first message on its writing goes nowhere.
std::string first_message;
bool stopped = false;

std::FILE* discarding() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, size_t size) { return ssize_t(size); };
    return fopencookie(nullptr, "w", io);
}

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

// A stream over another that never closes it.
std::FILE* unclosable(std::FILE* target) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
        std::size_t n = std::fwrite(buf, 1, size, static_cast<std::FILE*>(cookie));
        return n == size ? ssize_t(n) : -1;
    };
    io.close = [](void* cookie) { return std::fflush(static_cast<std::FILE*>(cookie)); };
    return fopencookie(target, "w", io);
}

// --transpose auto against the report's strings, all tracks and channels.
int automatic_shift(const Options& o, int16_t tuning_number) {
    tabkit::Song song = tabkit::load_song(o.input, {o.override});
    std::vector<const tabkit::Track*> tracks;
    for (const tabkit::Track& t : song.tracks) tracks.push_back(&t);
    std::array<int, 6> strings = report_strings(tuning_number);
    for (int& s : strings) s += o.capo;
    OctaveChoice c = best_octave(tracks, strings);
    std::cerr << "korvala: --transpose auto: " << (c.semitones > 0 ? "+" : "") << c.semitones
              << " semitones (" << c.on_neck << " of " << c.total << " notes on the neck)\n";
    return c.semitones;
}

// The report raises the notes by lowering its strings: tabcli -t N.
int16_t report_transpose(const Options& o, int16_t tuning_number) {
    int semitones = 0;
    if (o.transpose) semitones = o.transpose->automatic ? automatic_shift(o, tuning_number)
                                                        : o.transpose->semitones;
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
    tab_line_count = int16_t(c.columns.value_or(26));
    wait_line = 0;
    provided_file = 1;
    std::memcpy(midi_filename, o.input.c_str(), o.input.size() + 1);
}

// What tabcli's own parser writes into the report for -d, -c and -t.
void echo_settings(const Options& o) {
    if (!debug) return;
    std::fprintf(output_file, "DEBUG: on.\n");
    if (o.classic.columns) std::fprintf(output_file, "tab_line_count: %d\n", tab_line_count);
    if (o.transpose || o.capo != 0) std::fprintf(output_file, "Transpose value: %d\n", transpose);
}

}  // namespace

void check_classic_options(const Options& o) {
    auto refuse = [](const char* option, const char* why) {
        throw UsageError(std::string(option) + ": not with --format classic, " + why);
    };
    if (!o.tracks.empty()) refuse("--tracks", "which prints every track");
    if (!o.channels.empty()) refuse("--channels", "which prints every channel");
    if (o.drums) refuse("--drums", "which always keeps the drums");
    if (o.merge_ms > 0) refuse("--merge", "whose columns are the file's own onsets");
    if (o.width) refuse("--width", "whose lines are as long as --columns makes them");
    if (o.stats) refuse("--stats", "whose note-range report is --analyse");
    if (o.fingering.given && o.fingering.playable)
        refuse("--fingering", "which places as tabcli does (--fingering classic)");
    if (o.notation || o.grid != 0)
        throw UsageError(std::string(o.notation ? "--notation" : "--grid") + ": only with --format musicxml");
    if (o.input.size() >= sizeof midi_filename)
        throw UsageError(o.input + ": a name of more than 99 characters does not fit the report");
    report_tuning(o);
}

void write_classic(const Options& o, std::FILE* out) {
    int16_t tuning_number = report_tuning(o);
    int16_t shift = report_transpose(o, tuning_number);
    set_report_settings(o);
    tuning = tuning_number;
    transpose = shift;

    std::FILE* report = out == stdout ? stdout : unclosable(out);
    if (report == nullptr) throw ConversionError(o.input + ": cannot write the report");
    output_file = report;
    stopped = false;
    end_error_hook = stop_report;
    echo_settings(o);
    build_output();
    end_error_hook = nullptr;
    close_output();  // the discarding stream after an error; else already closed
    if (!stopped) return;
    if (report != stdout) std::fclose(report);  // the core let go of it at its first error
    throw ConversionError(o.input + ": " + first_message);
}

void write_classic(const Options& o, std::ostream& out) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
        auto& os = *static_cast<std::ostream*>(cookie);
        return os.write(buf, std::streamsize(size)) ? ssize_t(size) : -1;
    };
    std::FILE* f = fopencookie(&out, "w", io);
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
