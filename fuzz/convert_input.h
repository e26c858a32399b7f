// One whole conversion from a fuzz input: the first bytes choose the
// settings, the rest is the MIDI file. Shared by the fuzz target and by the
// tests that replay its findings.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Layout of the setting bytes in front of the MIDI bytes:
//   byte 0: bits 0-2 tuning (0..7, 4..7 act as standard), bit 3 debug,
//           bit 4 raw, bit 5 doprint off, bit 6 adjust, bit 7 wild numbers
//   byte 1: transpose, -40..40 (wild: any signed byte)
//   byte 2: tab_line_count, 1..49 (wild: any signed byte)
//   byte 3: bit 0 fit_fret, bit 1 override, bit 2 show_channel,
//           bit 3 show_special, bit 4 show_chord
// Wild numbers stand for an options file loaded unchecked.
constexpr std::size_t kSettingBytes = 4;

struct ConvertResult {
    int16_t status = -1;      // what build_output returned
    int errors = 0;           // calls of end_error during the run
    std::string first_error;  // the first message, as passed
    bool settings_in_range = true;
    bool fd_leaked = false;  // a descriptor stayed open after the run
    std::string report;      // the report, when it was asked for
};

// Sets the globals the setting bytes choose. Inputs shorter than
// kSettingBytes leave the missing bytes 0.
void apply_settings(const uint8_t* data, std::size_t size);

// The same settings as tabcli words, for notes and failure messages.
std::string describe_settings(const uint8_t* data, std::size_t size);

// Writes the MIDI part of the input to midi_path. False when that failed.
bool write_midi_part(const uint8_t* data, std::size_t size, const char* midi_path);

// Runs build_output on midi_path with the input's settings. fresh: from
// reset_globals(), otherwise from whatever the previous run left, as the
// desktop program's next conversion does. The report is kept when
// keep_report is set, otherwise it goes to /dev/null.
ConvertResult run_conversion(const uint8_t* data, std::size_t size, const char* midi_path,
                             bool fresh, bool keep_report);

// write_midi_part, then one fresh run without keeping the report.
ConvertResult convert_input(const uint8_t* data, std::size_t size, const char* midi_path);
