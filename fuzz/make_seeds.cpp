// Writes the seed corpus of fuzz_convert: small MIDI files of the kinds the
// tests build, each behind a few setting prefixes (see convert_input.h).
// Usage: make_seeds <directory>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi_bytes.h"

namespace {

struct Seed {
    const char* name;
    Bytes midi;
};

Bytes worked_example_track() {
    return track(cat({note_on(0, 60), note_on(0, 64), note_on(0, 67), note_on(96, 62),
                      note_on(96, 64), note_on(96, 65), {0x00, 0xB0, 0x07, 0x64},
                      note_on(96, 67), note_on(192, 72, 0x40, 9), note_on(192, 76, 0x40, 10),
                      note_on(96, 40), note_on(96, 100), note_off(96, 100), end_of_track()}));
}

Bytes texts_track() {
    return track(cat({{0x00}, meta(0x00, {0x00, 0x07}), {0x00}, meta_text(0x01, "A\tB\n"),
                      {0x00}, meta_text(0x02, "(c) \xE9t\xE9"), {0x00}, meta_text(0x03, "Lead"),
                      {0x00}, meta_text(0x04, "Guitar"), {0x00}, meta_text(0x05, std::string(130, 'l')),
                      {0x00}, meta_text(0x06, "Verse"), {0x00}, meta_text(0x07, "Cue"),
                      {0x00}, meta_text(0x0F, "misc"), {0x00}, meta(0x20, {0x00}),
                      {0x00}, meta(0x21, {0x00}), {0x00}, meta(0x51, {0x07, 0xA1, 0x20}),
                      {0x00}, meta(0x54, {1, 2, 3, 4, 5}), {0x00}, meta(0x58, {4, 2, 24, 8}),
                      {0x00}, meta(0x59, {0xFF, 0x00}), {0x00}, meta(0x74, {1, 2}),
                      {0x00}, meta(0x7F, {0x43, 0x12}), note_on(0, 64), end_of_track()}));
}

Bytes events_track() {
    return track(cat({{0x00, 0xC0, 0x19}, note_on(0, 52), {0x00, 0xA0, 0x34, 0x10},
                      {0x00, 0xB0, 0x40, 0x7F}, {0x00, 0xD0, 0x20}, {0x00, 0xE0, 0x00, 0x40},
                      {0x10, 0x93, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0x3E, 0x40},
                      {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                      {0x00, 0xF7, 0x02, 0x43, 0x12}, {0x00, 0xF8},
                      note_on(400, 88, 0x40, 15), end_of_track()}));
}

std::vector<Seed> seeds() {
    Bytes scale;
    for (uint8_t n = 40; n < 100; n += 3) scale = cat({scale, note_on(48, n), note_off(48, n)});
    return {
        {"one_note", smf(0, 96, {track(cat({note_on(0, 64), note_off(96, 64), end_of_track()}))})},
        {"worked_example", smf(0, 96, {worked_example_track()})},
        {"texts", smf(1, 96, {texts_track(), track(end_of_track())})},
        {"events", smf(0, 480, {events_track()})},
        {"scale_type1", smf(1, 96, {track(cat({{0x00}, meta_text(0x03, "Tempo"), end_of_track()})),
                                    track(cat({scale, end_of_track()})),
                                    track(cat({note_on(0, 45), note_on(0, 128), note_on(0, 255),
                                               end_of_track()}))})},
        {"division_0", smf(0, 0, {track(cat({scale, end_of_track()}))})},
        {"smpte", smf(0, 0xE728, {track(cat({scale, end_of_track()}))})},
        {"empty_chunks", smf(2, 96, {track({}), track_with_length(0xFFFFFFFF, end_of_track())})},
        {"truncated", Bytes(worked_example_track().begin(), worked_example_track().begin() + 30)},
    };
}

// Setting prefixes: defaults, everything on with a short line, a transposed
// alternate tuning, and wild numbers such as an options file may hold.
const Bytes kPrefixes[] = {
    {0x00, 40, 25, 0x00}, {0x58, 40, 2, 0x1F}, {0x03, 43, 9, 0x05}, {0x82, 100, 60, 0x02}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const Seed& s : seeds()) {
        for (std::size_t p = 0; p < std::size(kPrefixes); ++p) {
            Bytes input = cat({kPrefixes[p], s.midi});
            std::ofstream out(dir / (std::string(s.name) + "-" + std::to_string(p)),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
        }
    }
    return 0;
}
