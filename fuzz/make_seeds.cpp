// Writes the seed corpora: for fuzz_convert small MIDI files of the kinds
// the tests build, each behind a few setting prefixes (see convert_input.h);
// for fuzz_options options files in front of some of those files; for
// fuzz_report the desktop driver's own report files of them.
// Usage: make_seeds <corpus directory> [MIDI file...]
// The corpus directory holds convert/, options/ and report/; the MIDI files
// named (the project's real-world fixtures and its example song) join the
// built ones.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "tab.h"

namespace {

// Builds MIDI songs and options files in memory and combines them into the inputs of three fuzz
// targets. The convert and options seeds are plain concatenations of header bytes and MIDI bytes,
// while the report seeds need the converter itself, which tab_report runs through the settings
// globals and files in the current directory. For that reason main writes the first two corpora,
// then moves into a scratch directory for the third and leaves it again before deleting it.
struct Seed {
    // Not owned: a literal for the built songs, a string in main's names vector for the files
    // given on the command line.
    const char* name;
    Bytes midi;
};

// The first three notes have delta 0 and so sound together, as do the pairs after a single step of
// 96 when the second has delta 0. Only the last note gets a note-off; the others are still
// sounding when the track ends.
Bytes every_column_kind_track() {
    return track(cat({note_on(0, 60),
                      note_on(0, 64),
                      note_on(0, 67),
                      note_on(96, 62),
                      note_on(96, 64),
                      note_on(96, 65),
                      {0x00, 0xB0, 0x07, 0x64},
                      note_on(96, 67),
                      note_on(192, 72, 0x40, 9),
                      note_on(192, 76, 0x40, 10),
                      note_on(96, 40),
                      note_on(96, 100),
                      note_off(96, 100),
                      end_of_track()}));
}

// Each meta event needs its own delta byte in front, hence the separate {0x00} entries. The text
// of 130 characters exceeds 127, so its length takes two bytes as a variable-length quantity.
Bytes texts_track() {
    return track(cat({{0x00},         meta(0x00, {0x00, 0x07}),
                      {0x00},         meta_text(0x01, "A\tB\n"),
                      {0x00},         meta_text(0x02, "(c) \xE9t\xE9"),
                      {0x00},         meta_text(0x03, "Lead"),
                      {0x00},         meta_text(0x04, "Guitar"),
                      {0x00},         meta_text(0x05, std::string(130, 'l')),
                      {0x00},         meta_text(0x06, "Verse"),
                      {0x00},         meta_text(0x07, "Cue"),
                      {0x00},         meta_text(0x0F, "misc"),
                      {0x00},         meta(0x20, {0x00}),
                      {0x00},         meta(0x21, {0x00}),
                      {0x00},         meta(0x51, {0x07, 0xA1, 0x20}),
                      {0x00},         meta(0x54, {1, 2, 3, 4, 5}),
                      {0x00},         meta(0x58, {4, 2, 24, 8}),
                      {0x00},         meta(0x59, {0xFF, 0x00}),
                      {0x00},         meta(0x74, {1, 2}),
                      {0x00},         meta(0x7F, {0x43, 0x12}),
                      note_on(0, 64), end_of_track()}));
}

// The entry with 0x93 uses running status: one status byte serves three key and velocity pairs,
// with the deltas 0x60 and 0x00 between them.
Bytes events_track() {
    return track(cat({{0x00, 0xC0, 0x19},
                      note_on(0, 52),
                      {0x00, 0xA0, 0x34, 0x10},
                      {0x00, 0xB0, 0x40, 0x7F},
                      {0x00, 0xD0, 0x20},
                      {0x00, 0xE0, 0x00, 0x40},
                      {0x10, 0x93, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x40},
                      {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                      {0x00, 0xF7, 0x02, 0x43, 0x12},
                      {0x00, 0xF8},
                      note_on(400, 88, 0x40, 15),
                      end_of_track()}));
}

std::vector<Seed> seeds() {
    Bytes scale;
    // Twenty notes, 40, 43 and so on up to 97, each starting 48 ticks after the previous one ended
    // and held for 48.
    for (uint8_t n = 40; n < 100; n += 3) scale = cat({scale, note_on(48, n), note_off(48, n)});
    // main picks entries 1, 2 and 4 of this list by position for the options corpus, so new songs
    // belong at the end. The names become parts of file names.
    return {
        {"one_note", smf(0, 96, {track(cat({note_on(0, 64), note_off(96, 64), end_of_track()}))})},
        {"every_column_kind", smf(0, 96, {every_column_kind_track()})},
        {"texts", smf(1, 96, {texts_track(), track(end_of_track())})},
        {"events", smf(0, 480, {events_track()})},
        {"scale_type1",
         smf(1, 96,
             {track(cat({{0x00}, meta_text(0x03, "Tempo"), end_of_track()})),
              track(cat({scale, end_of_track()})),
              track(cat({note_on(0, 45), note_on(0, 128), note_on(0, 255), end_of_track()}))})},
        {"division_0", smf(0, 0, {track(cat({scale, end_of_track()}))})},
        {"smpte", smf(0, 0xE728, {track(cat({scale, end_of_track()}))})},
        {"empty_chunks", smf(2, 96, {track({}), track_with_length(0xFFFFFFFF, end_of_track())})},
        {"truncated",
         Bytes(every_column_kind_track().begin(), every_column_kind_track().begin() + 30)},
        // Announced sizes far beyond what the files hold.
        {"tracks_ffff_cut",
         smf(1, 96, {track_with_length(100, cat({note_on(0, 60), {0x00, 0xF0}, vlq(0xFFFFFFFF)}))},
             0xFFFF)},
        {"tracks_8000", smf(1, 96, {track(cat({note_on(0, 60), end_of_track()}))}, 0x8000)},
        {"chunk_7fffffff",
         smf(0, 96, {track_with_length(0x7FFFFFFF, cat({note_on(0, 60), end_of_track()}))})},
        {"division_1_far", smf(0, 1,
                               {track(cat({note_on(0, 60), note_on(0x0FFFFFFF, 62),
                                           note_on(0x0FFFFFFF, 64), end_of_track()}))})},
        {"lengths_to_eof",
         smf(0, 96,
             {track_with_length(
                 1000,
                 cat({note_on(0, 60), {0x00, 0xFF, 0x05}, vlq(0xFFFFFFFF), text_bytes("la")}))})},
    };
}

// Setting prefixes: defaults, everything on with a short line, a transposed
// alternate tuning, and wild numbers such as an options file may hold.
const Bytes kPrefixes[] = {
    {0x00, 40, 25, 0x00}, {0x58, 40, 2, 0x1F}, {0x03, 43, 9, 0x05}, {0x82, 100, 60, 0x02}};

// An existing seed of the same name is replaced.
void write_seed(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Going through uint16_t keeps the two's complement bits of negative values: -3 is 0xFFFD and
// becomes FD FF.
Bytes le16(int16_t v) { return {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)}; }

// An options file: the magic and the thirteen fields in file order (debug,
// adjust, raw, version, doprint, fit_fret, override, show_channel,
// show_special, show_chord, transpose, tab_line_count, tuning).
Bytes options_file(std::initializer_list<int16_t> fields) {
    // Nine characters and a zero byte put the first field at offset 10; thirteen fields of two
    // bytes bring the record to 36 bytes.
    Bytes out = text_bytes("KRVLAV1.7");
    out.push_back(0);
    for (int16_t f : fields) out = cat({out, le16(f)});
    return out;
}

// The first two entries must stay in place, since main takes them by index for the report seeds.
// count_49 sits on the upper edge of the layout's range with transpose 40 and 49 lines, count_50
// one past it with 41 and 50. bad_magic has the full 36 bytes but the character 0 where the magic
// ends in a zero byte.
const std::pair<const char*, Bytes> kOptionFiles[] = {
    {"defaults", options_file({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 26, 0})},
    {"all_on", options_file({1, 1, 0, 0, 1, 1, 1, 1, 1, 1, -3, 12, 2})},
    {"raw_no_print", options_file({0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 5, 1, 3})},
    {"version", options_file({0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 26, 0})},
    {"wild", options_file({-1, 2, 0, 0, 7, 0, -5, 0, 0, 3, -32768, 32767, 99})},
    {"count_49", options_file({0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 40, 49, 1})},
    {"count_50", options_file({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 41, 50, 0})},
    {"short", Bytes(options_file({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 26, 0}).begin(),
                    options_file({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 26, 0}).end() - 1)},
    {"bad_magic", cat({text_bytes("KRVLAV1.70"), Bytes(26, 0)})},
};

// The desktop driver's report of midi with the settings of one options file.
std::string tab_report(const Bytes& midi, const Bytes& cfg) {
    {
        // The inner block closes the stream, so the whole file is on disk before build_output
        // reads it.
        std::ofstream out("seed.mid", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(midi.data()), std::streamsize(midi.size()));
    }
    // Comes before the settings are copied in, or it would undo them; it also keeps the previous
    // report's state out of this one.
    reset_globals();
    // Must follow the field order of options_file, because the loop below pairs pointer and field
    // by position.
    int16_t* settings[] = {&debug,     &adjust,         &raw,          &version,      &doprint,
                           &fit_fret,  &override,       &show_channel, &show_special, &show_chord,
                           &transpose, &tab_line_count, &tuning};
    // cfg must hold a full record, as nothing checks its size. Field 10, transpose, comes from
    // bytes 30 and 31: FD FF gives 0xFFFD and so -3.
    for (std::size_t i = 0; i < std::size(settings); i++)
        *settings[i] = int16_t(uint16_t(cfg[10 + 2 * i] | (cfg[11 + 2 * i] << 8)));
    std::snprintf(midi_filename, sizeof midi_filename, "seed.mid");
    build_output();
    // The report has to be closed before it is read back, also when the run stopped early.
    close_output();
    std::ifstream in(REPORT_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus directory> [MIDI file...]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    // Made absolute while the starting directory is still current; a relative path would point
    // into the scratch directory later.
    const fs::path root = fs::absolute(argv[1]);
    for (const char* sub : {"convert", "options", "report"}) fs::create_directories(root / sub);
    std::vector<Seed> midi = seeds();
    std::vector<std::string> names;  // the Seed names point into these
    // Reserving up front keeps push_back from reallocating. A move of the strings would leave the
    // name pointers in midi dangling, since short strings store their characters inside the
    // object.
    names.reserve(std::size_t(argc));
    for (int i = 2; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "make_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        // Only the stem is used, so two files with the same stem share seed names and the later
        // one's seeds replace the earlier one's.
        names.push_back("file_" + fs::path(argv[i]).stem().string());
        midi.push_back({names.back().c_str(), Bytes(std::istreambuf_iterator<char>(in),
                                                    std::istreambuf_iterator<char>())});
    }
    // One seed for each song and prefix, numbered -0 to -3 in the order of kPrefixes.
    for (const Seed& s : midi)
        for (std::size_t p = 0; p < std::size(kPrefixes); ++p)
            write_seed(root / "convert" / (std::string(s.name) + "-" + std::to_string(p)),
                       cat({kPrefixes[p], s.midi}));

    // The leading byte holds the options file's size, which check_options reads to find where the
    // MIDI bytes begin. It must therefore fit in one byte; a full record is 36.
    for (const auto& [name, cfg] : kOptionFiles)
        for (const Seed& s : {midi[1], midi[2], midi[4]})
            write_seed(root / "options" / (std::string(name) + "-" + s.name),
                       cat({{uint8_t(cfg.size())}, cfg, s.midi}));

    // The driver writes its report into the current directory.
    const fs::path scratch = fs::temp_directory_path() / ("make_seeds-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    fs::current_path(scratch);
    for (const Seed& s : midi) {
        for (const char* options : {"defaults", "all_on"}) {
            // Chosen by first letter: a further name in the list above would need its own case
            // here.
            const Bytes& cfg = options[0] == 'd' ? kOptionFiles[0].second : kOptionFiles[1].second;
            const std::string report = tab_report(s.midi, cfg);
            // Skips the long variant as well.
            if (report.size() > 8000) continue;  // beyond the fuzzers' input size
            // Flags 0 and repeat 0: the report once; a second seed repeats it
            // past the whole view's limit and reuses the buffer after growth.
            write_seed(root / "report" / (std::string(s.name) + "-" + options),
                       cat({{0x00, 0x00}, text_bytes(report)}));
            // The second byte is a repeat count that shrinks as the report grows: 50000 / 8 is
            // 6250, so 1000 bytes give 6 + 1 = 7 and 601 bytes give 11. The lower limit of 600
            // keeps the count small enough for a byte.
            if (report.size() > 600)
                write_seed(
                    root / "report" / (std::string(s.name) + "-" + options + "-long"),
                    cat({{0x13, uint8_t(50000 / 8 / report.size() + 1)}, text_bytes(report)}));
        }
    }
    // Leaves the scratch directory first, so that the process does not delete its own current
    // directory.
    fs::current_path(root);
    fs::remove_all(scratch);
    return 0;
}
