// The MusicXML writer's own cost on a large song built in memory: run it under
// GNU time with and without --write and compare the peak resident sizes.
//
//   musicxml_memory NOTES [--write FILE]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tabkit/writers/musicxml.h"

namespace {

constexpr int kDivision = 480;
constexpr tabkit::Tick kEighth = kDivision / 2;
constexpr int kChordEvery = 8;  // every eighth column a three-note chord

// Single notes on one string walking up and down its first frets, with a
// chord on three strings now and then, as a tab track holds them.
void fill(tabkit::Song& song, tabkit::TabTrack& tab, uint32_t notes) {
    tabkit::Track& track = song.tracks.front();
    const tabkit::Tuning tuning;
    // Reserved at once: growing by doubling would leave a peak of old and new
    // lists that hides what the writer adds. Columns never outnumber notes,
    // and pages reserved but never touched stay out of the resident size.
    track.notes.reserve(notes);
    tab.placements.reserve(notes);
    tab.columns.reserve(notes);
    tabkit::Tick tick = 0;
    for (uint32_t column = 0; track.notes.size() < notes; ++column, tick += kEighth) {
        const uint32_t first = uint32_t(track.notes.size());
        const int width = column % kChordEvery == 0 ? 3 : 1;
        for (int k = 0; k < width && track.notes.size() < notes; ++k) {
            const int string = 2 + k;
            const int fret = int(column % 5);
            track.notes.push_back(
                {tick, uint32_t(kEighth), uint8_t(tuning.open[size_t(string)] + fret), 0, 90});
            tab.placements.push_back(
                {int8_t(string), int8_t(fret), tabkit::Unplaced::NoFreeString});
        }
        tab.columns.push_back({first, uint32_t(track.notes.size()) - first});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--write")) {
        std::fprintf(stderr, "usage: musicxml_memory NOTES [--write FILE]\n");
        return 2;
    }
    tabkit::Song song;
    song.division = kDivision;
    song.tempo_map = {{0, 500000}};
    song.tracks.resize(1);
    song.tracks[0].number = 1;
    song.tracks[0].name = "Guitar";
    std::vector<tabkit::TabTrack> tabs(1);
    tabs[0].track = &song.tracks[0];
    fill(song, tabs[0], uint32_t(std::strtoul(argv[1], nullptr, 10)));
    if (argc == 2) return 0;

    const auto start = std::chrono::steady_clock::now();
    std::ofstream out(argv[3], std::ios::binary);
    try {
        tabkit::write_musicxml(out, song, tabs, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "musicxml_memory: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu notes written in %.2f s\n", song.tracks[0].notes.size(), took.count());
    return 0;
}
