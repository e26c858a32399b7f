// One whole conversion from a fuzz input: settings from the first bytes,
// the MIDI file from the rest.

#include "convert_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tab.h"

namespace {

// Turns one fuzz input into settings and a MIDI file, runs build_output on them and collects the
// outcome in a ConvertResult. The MIDI file must be written before run_conversion is called, which
// only passes its path on. Messages from the core arrive through end_error_hook and land in the
// two variables below, which every run shares, so run_conversion clears them before the build and
// copies them out after it.
int error_count = 0;
std::string first_message;

void count_error(const char* s) {
    // Later messages are counted but not kept; the post-increment makes the test true for the
    // first call only.
    if (error_count++ == 0) first_message = s;
}

uint8_t setting_byte(const uint8_t* data, std::size_t size, std::size_t i) {
    // Both bounds matter: byte 4 already belongs to the MIDI part, and a missing byte reads as 0.
    return i < size && i < kSettingBytes ? data[i] : 0;
}

// The lowest free descriptor: it moves up when a run leaves a file open.
int lowest_free_fd() {
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) close(fd);
    return fd;
}

bool write_midi(const char* path, const uint8_t* data, std::size_t size) {
    std::FILE* fp = std::fopen(path, "wb");
    if (fp == nullptr) return false;
    // An empty MIDI part skips fwrite. The file is closed even after a short write, and a failing
    // close counts as failure too.
    bool ok = size == 0 || std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

}  // namespace

void apply_settings(const uint8_t* data, std::size_t size) {
    const uint8_t b0 = setting_byte(data, size, 0);
    const uint8_t b1 = setting_byte(data, size, 1);
    const uint8_t b2 = setting_byte(data, size, 2);
    const uint8_t b3 = setting_byte(data, size, 3);
    tuning = int16_t(b0 & 0x07);
    debug = (b0 >> 3) & 1;
    raw = (b0 >> 4) & 1;
    doprint = ((b0 >> 5) & 1) ? 0 : 1;
    adjust = (b0 >> 6) & 1;
    if (b0 & 0x80) {
        // Wild bytes keep their sign: 200 becomes -56.
        transpose = int16_t(int8_t(b1));
        tab_line_count = int16_t(int8_t(b2));
    } else {
        // 81 values centred on 0: byte 40 gives 0, 80 gives 40 and 81 wraps to -40. A missing byte
        // gives -40.
        transpose = int16_t(b1 % 81 - 40);
        tab_line_count = int16_t(1 + b2 % 49);
    }
    fit_fret = b3 & 1;
    override = (b3 >> 1) & 1;
    show_channel = (b3 >> 2) & 1;
    show_special = (b3 >> 3) & 1;
    show_chord = (b3 >> 4) & 1;
}

std::string describe_settings(const uint8_t* data, std::size_t size) {
    // Goes through the real globals, so the caller's settings are lost; they are back at the reset
    // values on return.
    reset_globals();
    apply_settings(data, size);
    std::string s = "-g " + std::to_string(tuning) + " -t " + std::to_string(transpose) + " -c " +
                    std::to_string(tab_line_count);
    const struct {
        int16_t on;
        const char* word;
    } flags[] = {{debug, " -d"},        {raw, " -r"},          {int16_t(!doprint), " -p"},
                 {adjust, " -a"},       {fit_fret, " -f"},     {override, " -o"},
                 {show_channel, " -l"}, {show_special, " -s"}, {show_chord, " -h"}};
    for (const auto& f : flags)
        if (f.on) s += f.word;
    reset_globals();
    return s;
}

bool write_midi_part(const uint8_t* data, std::size_t size, const char* midi_path) {
    const std::size_t skip = size < kSettingBytes ? size : kSettingBytes;
    return write_midi(midi_path, data + skip, size - skip);
}

ConvertResult run_conversion(const uint8_t* data, std::size_t size, const char* midi_path,
                             bool fresh, bool keep_report) {
    ConvertResult r;
    const int free_fd = lowest_free_fd();
    if (fresh) reset_globals();
    apply_settings(data, size);
    r.settings_in_range =
        tab_line_count >= 1 && tab_line_count <= 49 && transpose >= -40 && transpose <= 40;
    std::snprintf(midi_filename, sizeof midi_filename, "%s", midi_path);
    char* text = nullptr;
    std::size_t length = 0;
    // open_memstream sets text and length reliably only after a flush or close, so the stream is
    // closed before they are read below. With /dev/null text stays null and the report empty.
    output_file = keep_report ? open_memstream(&text, &length) : std::fopen("/dev/null", "wb");
    error_count = 0;
    first_message.clear();
    end_error_hook = count_error;

    r.status = build_output();

    end_error_hook = nullptr;
    // A run stopped by an error leaves its report open, as the desktop
    // program's next run expects to close it.
    if (output_file != nullptr) std::fclose(output_file);
    output_file = nullptr;
    if (text != nullptr) r.report.assign(text, length);
    // The memory stream's buffer outlives fclose and belongs to this function.
    std::free(text);
    r.errors = error_count;
    r.first_error = first_message;
    r.fd_leaked = lowest_free_fd() != free_fd;
    return r;
}

ConvertResult convert_input(const uint8_t* data, std::size_t size, const char* midi_path) {
    // A failed write is reported as the default result: status -1 and no errors.
    if (!write_midi_part(data, size, midi_path)) return ConvertResult{};
    return run_conversion(data, size, midi_path, true, false);
}
