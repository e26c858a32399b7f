// How long the desktop program's views take on a large report: converts a
// MIDI file as Open Midifile does, in the current directory, then times the
// whole view and the views of the first, middle and last track.
//
//   view_time [-d] [-h] [-l] [-s] [-a] [--reps N] FILE.mid
//
// The letters are tabcli's: debug, chords, channel, special, note range.
// Prints one line per view: its name, the report's size and the median time
// in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scripted_platform.h"
#include "tab.h"
#include "tabwin.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class View>
double median_time(int reps, View view) {
    std::vector<double> times;
    for (int i = 0; i < reps; i++) {
        auto start = std::chrono::steady_clock::now();
        view();
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int usage() {
    std::fprintf(stderr, "usage: view_time [-d] [-h] [-l] [-s] [-a] [--reps N] FILE.mid\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    std::string midi;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-d")
            debug = 1;
        else if (a == "-h")
            show_chord = 1;
        else if (a == "-l")
            show_channel = 1;
        else if (a == "-s")
            show_special = 1;
        else if (a == "-a")
            adjust = 1;
        else if (a == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] != '-')
            midi = std::filesystem::absolute(a).string();
        else
            return usage();
    }
    if (midi.empty()) return usage();

    ScriptedPlatform ui;
    tab_startup(ui);
    ui.names.push_back(midi);
    auto start = std::chrono::steady_clock::now();
    run_command(ui, CMD_OPEN);
    double opened = seconds_since(start);
    if (output_str == nullptr) {
        for (const std::string& line : ui.boxes()) std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    const uintmax_t size = std::filesystem::file_size(report_path);
    const int tracks = int(std::min<uint32_t>(num_tracks, 32767));
    std::printf("%-22s %12s %12s\n", "view", "report bytes", "ms");
    std::printf("%-22s %12ju %12.1f\n", "open (conversion)", size, 1000 * opened);
    double whole = median_time(reps, [&] { read_file(ui, report_path.c_str(), 0); });
    std::printf("%-22s %12ju %12.3f\n", "all tracks", size, 1000 * whole);
    for (int t : {1, (tracks + 1) / 2, tracks}) {
        double d = median_time(reps, [&] { read_file_track(ui, report_path.c_str(), int16_t(t)); });
        std::string name = "track " + std::to_string(t);
        std::printf("%-22s %12ju %12.3f\n", name.c_str(), size, 1000 * d);
    }
    run_command(ui, CMD_QUIT);
    return 0;
}
