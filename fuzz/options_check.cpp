// The options target's check: the desktop program loads an options file,
// shows it in the option panel, converts a MIDI file with whatever settings
// it loaded, shows the views and saves the options again.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "fuzz_platform.h"
#include "tab.h"
#include "tabwin.h"

namespace {

constexpr char kMagic[10] = "KRVLAV1.7";

// The thirteen settings in the options file's field order.
using Settings = std::array<int16_t, 13>;

Settings current_settings() {
    return {debug,        adjust,       raw,        version,   doprint,        fit_fret, override,
            show_channel, show_special, show_chord, transpose, tab_line_count, tuning};
}

Settings settings_in_file(const uint8_t* cfg) {
    Settings s;
    for (std::size_t i = 0; i < s.size(); i++)
        s[i] = int16_t(uint16_t(cfg[10 + 2 * i] | (cfg[11 + 2 * i] << 8)));
    return s;
}

std::string file_bytes(const char* name) {
    std::string out;
    if (std::FILE* fp = std::fopen(name, "rb")) {
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
        std::fclose(fp);
    }
    return out;
}

bool write_bytes(const char* name, const uint8_t* data, std::size_t size) {
    std::FILE* fp = std::fopen(name, "wb");
    if (fp == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

int lowest_free_fd() {
    std::FILE* fp = std::fopen("/dev/null", "rb");
    int fd = fp != nullptr ? fileno(fp) : -1;
    if (fp != nullptr) std::fclose(fp);
    return fd;
}

std::string failed(const char* what) {
    char settings[200];
    std::snprintf(settings, sizeof settings,
                  " (debug %d adjust %d raw %d version %d doprint %d fit %d override %d "
                  "channel %d special %d chord %d transpose %d count %d tuning %d)",
                  debug, adjust, raw, version, doprint, fit_fret, override, show_channel,
                  show_special, show_chord, transpose, tab_line_count, tuning);
    return what + std::string(settings);
}

}  // namespace

std::string check_options(const uint8_t* data, std::size_t size) {
    const std::size_t cfg_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
    const uint8_t* cfg = data + (size == 0 ? 0 : 1);
    const uint8_t* midi = cfg + cfg_size;
    const std::size_t midi_size = size - (midi - data);
    if (!write_bytes("o.cfg", cfg, cfg_size) || !write_bytes("s.mid", midi, midi_size))
        return "cannot write the input files";
    const int free_fd = lowest_free_fd();

    reset_globals();
    reset_win_state();
    FuzzPlatform p;
    tab_startup(p);

    // Loading: a whole record with the magic sets all thirteen settings,
    // anything else is refused and changes none.
    const Settings before = current_settings();
    p.names = {"o.cfg"};
    run_command(p, CMD_LOAD_OPTIONS);
    const bool valid = cfg_size >= 36 && std::memcmp(cfg, kMagic, sizeof kMagic) == 0;
    const Settings loaded = current_settings();
    if (valid && (loaded != settings_in_file(cfg) || !p.boxes.empty()))
        return failed("a valid options file was not loaded as it stands");
    if (!valid &&
        (loaded != before || p.boxes.size() != 1 || p.boxes[0] != "Not a valid options file."))
        return failed("an invalid options file was not refused");

    // The panel shows the loaded numbers; Close keeps the panel open while
    // they are outside its ranges.
    p.boxes.clear();
    p.panel_clicks = {IDC_CLOSE};
    run_command(p, CMD_OPTION_PANEL);
    if (p.fields[IDC_TRANSPOSE] != std::to_string(loaded[10]) ||
        p.fields[IDC_LINE_COUNT] != std::to_string(loaded[11]))
        return failed("the panel does not show the loaded numbers");
    const bool in_panel_range =
        transpose >= -30 && transpose <= 30 && tab_line_count >= 1 && tab_line_count <= 26;
    if (p.panel_ended != in_panel_range || p.boxes.size() != (in_panel_range ? 0u : 1u))
        return failed("the panel's Close did not check the loaded numbers");
    if (current_settings() != loaded) return failed("the panel changed a setting without a click");

    // The conversion takes the settings unchecked: the core must refuse what
    // the layout cannot hold, and the views must cope with any report.
    p.boxes.clear();
    p.names = {"s.mid"};
    run_command(p, CMD_OPEN);
    const bool layout_range =
        tab_line_count >= 1 && tab_line_count <= 49 && transpose >= -40 && transpose <= 40;
    if (!layout_range && !version && p.boxes.empty())
        return failed("settings outside the layout's range were not refused");
    if (p.track_items() > int(tracks_stored()))
        return failed("more track items than tracks in the file");
    const std::string opened_pane = p.pane;
    const std::vector<std::string> opened_boxes = p.boxes;
    const std::set<int> opened_items = p.track_commands;
    run_command(p, CMD_ALL_TRACKS);
    for (int t = 1; t <= p.track_items() + 1 && t <= 8; t++)
        run_command(p, CMD_FIRST_TRACK - 1 + t);
    run_command(p, CMD_PRINT);

    // Opening the same file again shows the same: nothing of a run leaks
    // into the next, and the track items are rebuilt, not added to.
    p.boxes.clear();
    p.names = {"s.mid"};
    run_command(p, CMD_OPEN);
    if (p.boxes != opened_boxes) return failed("a second open showed other messages");
    if (p.track_commands != opened_items) return failed("a second open left other track items");
    if (p.pane != opened_pane && !opened_boxes.empty() &&
        opened_boxes.back().find(" tracks read in.") != std::string::npos)
        return failed("a second open showed another report");

    // Saving writes back exactly the record that was loaded.
    p.names = {"saved.cfg"};
    run_command(p, CMD_SAVE_OPTIONS);
    const std::string saved = file_bytes("saved.cfg");
    std::string expect(kMagic, sizeof kMagic);
    for (int16_t v : loaded) {
        expect += char(uint16_t(v) & 0xFF);
        expect += char(uint16_t(v) >> 8);
    }
    if (saved != expect) return failed("the saved options file differs from the settings");

    run_command(p, CMD_QUIT);
    reset_win_state();
    // A run stopped by an error keeps its report open for the next run to
    // close; anything else still open was lost.
    close_output();
    if (lowest_free_fd() != free_fd) return failed("a file was left open");
    return "";
}
