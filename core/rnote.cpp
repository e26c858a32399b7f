// Channel events: one event per call, with running status. Notes and the
// controller letters go to the music database; meta events to note_system.

#include "tab.h"

namespace {

// Skips a counted block (sysex, escape); stops once nothing is left to read.
int16_t skip_counted(std::FILE* fp, uint32_t len) {
    int16_t last = -1;
    for (uint32_t i = 0; i < len; i++) {
        last = read_byte(fp);
        if (last == -1) break;
    }
    return last;
}

void system_exclusive(std::FILE* fp) {
    uint32_t len = read_variable_len(fp);
    if (len == 0) return;
    int16_t last = skip_counted(fp, len);
    if (last != 0xF7 && debug)
        std::fprintf(output_file, "SYSTEM EXCULSIVE: ended with %x!%s", last, "\r\n");
}

}  // namespace

int16_t read_note(std::FILE* fp) {
    uint32_t dt = read_variable_len(fp);
    current_dt += dt;
    if (premature_end) return 0;
    track_time += dt;

    int16_t new_type = read_byte(fp);
    if (new_type == -1) return 1;  // nothing left: the event ends here
    // A data byte under running status is handed back, except before a
    // channel message's data, where it simply is the first byte: the same
    // bytes and count without the trip through the reader.
    int16_t held = -1;
    if (new_type > 0x7F) {
        ntype = new_type;
    } else if (ntype >= 0x80 && ntype < 0xF0) {
        held = new_type;
    } else {
        unread_byte(new_type);
    }
    auto data = [&]() -> int16_t {
        if (held == -1) return read_byte(fp);
        int16_t b = held;
        held = -1;
        return b;
    };
    int channel = ntype & 0x0F;

    switch (ntype & 0xF0) {
    case 0x80: {
        int16_t note = data();
        int16_t velocity = data();
        if (debug)
            std::fprintf(output_file, "MIDI: NOTE Off: chan %d: %d,%d.%s", channel, note, velocity,
                         "\r\n");
        if (observer && observer->note_off) observer->note_off(int16_t(channel), note);
        return 1;
    }
    case 0x90: {
        int16_t note = data();
        int16_t velocity = data();
        if (debug)
            std::fprintf(output_file, "MIDI: NOTE On: chan %d: n=%d,v=%d,dt=%ld.%s", channel, note,
                         velocity, as_long(current_dt), "\r\n");
        if (velocity > 0) {
            add_note(current_dt, note, int16_t(channel));
            current_dt = 0;
            if (observer && observer->note_on) observer->note_on(int16_t(channel), note, velocity);
        } else if (observer && observer->note_off) {
            observer->note_off(int16_t(channel), note);
        }
        return 1;
    }
    case 0xA0:
        data();
        data();
        add_special('A');
        if (debug) std::fprintf(output_file, "After touch.%s", "\r\n");
        return 1;
    case 0xB0: {
        int16_t control_type = data();
        int16_t control_val = data();
        add_special('C');
        if (debug)
            std::fprintf(output_file, "MIDI: Control change: c=%d, %x,%x.%s", channel, control_type,
                         control_val, "\r\n");
        return 1;
    }
    case 0xC0:
        program = uint32_t(int32_t(data()));
        add_special('P');
        if (observer && observer->program_change)
            observer->program_change(int16_t(channel), int16_t(program));
        if (debug)
            std::fprintf(output_file, "MIDI: Program change: %d,%d.%s", channel, int(program),
                         "\r\n");
        return 1;
    case 0xD0: {
        int16_t pressure = data();
        add_special('V');
        if (debug) std::fprintf(output_file, "MIDI: pressure: %d,%d.%s", channel, pressure, "\r\n");
        return 1;
    }
    case 0xE0: {
        int16_t first = data();
        int16_t second = data();
        int32_t pitch = int32_t(second) * 128 + first;
        add_special('W');
        if (debug)
            std::fprintf(output_file, "MIDI: Pitch wheel: %d,%ld.%s", channel, long(pitch), "\r\n");
        return 1;
    }
    case 0xF0:
        break;
    default:  // ntype still 0: the track began with a data byte
        if (override) return 1;
        std::snprintf(error_str, sizeof error_str, "Unknown note type '%x'.", ntype);
        end_error(error_str);
        return 0;
    }

    switch (ntype) {
    case 0xF0:
        system_exclusive(fp);
        return 1;
    case 0xF7:  // escape: a counted block of bytes sent as they stand
        skip_counted(fp, read_variable_len(fp));
        return 1;
    case 0xFF:
        return note_system(fp);
    default:  // 0xF1 to 0xFE carry nothing
        return 1;
    }
}
