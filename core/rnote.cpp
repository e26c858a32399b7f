// Channel events: one event per call, with running status. Notes and the
// controller letters go to the music database; meta events to note_system.

#include <algorithm>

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

// Data bytes of a channel message after its status.
int data_bytes(int16_t type) { return (type & 0xF0) == 0xC0 || (type & 0xF0) == 0xD0 ? 1 : 2; }

// Acts on a channel message (status 0x80 to 0xEF) whose data bytes are read;
// a byte missing at the end of the chunk or file is -1.
// Inline in both decoders: the call cost more than the note-off it handles.
[[gnu::always_inline]] inline void channel_event(int16_t type, int16_t first, int16_t second) {
    int channel = type & 0x0F;
    switch (type & 0xF0) {
    case 0x80:
        if (debug)
            std::fprintf(output_file, "MIDI: NOTE Off: chan %d: %d,%d.%s", channel, first, second,
                         "\r\n");
        if (observer && observer->note_off) observer->note_off(int16_t(channel), first);
        return;
    case 0x90:
        if (debug)
            std::fprintf(output_file, "MIDI: NOTE On: chan %d: n=%d,v=%d,dt=%ld.%s", channel, first,
                         second, as_long(current_dt), "\r\n");
        if (second > 0) {
            add_note(current_dt, first, int16_t(channel));
            current_dt = 0;
            if (observer && observer->note_on) observer->note_on(int16_t(channel), first, second);
        } else if (observer && observer->note_off) {
            observer->note_off(int16_t(channel), first);
        }
        return;
    case 0xA0:
        add_special('A');
        if (debug) std::fprintf(output_file, "After touch.%s", "\r\n");
        return;
    case 0xB0:
        add_special('C');
        if (debug)
            std::fprintf(output_file, "MIDI: Control change: c=%d, %x,%x.%s", channel, first,
                         second, "\r\n");
        return;
    case 0xC0:
        program = uint32_t(int32_t(first));
        add_special('P');
        if (observer && observer->program_change)
            observer->program_change(int16_t(channel), int16_t(program));
        if (debug)
            std::fprintf(output_file, "MIDI: Program change: %d,%d.%s", channel, int(program),
                         "\r\n");
        return;
    case 0xD0:
        add_special('V');
        if (debug) std::fprintf(output_file, "MIDI: pressure: %d,%d.%s", channel, first, "\r\n");
        return;
    default: {  // 0xE0
        int32_t pitch = int32_t(second) * 128 + first;
        add_special('W');
        if (debug)
            std::fprintf(output_file, "MIDI: Pitch wheel: %d,%ld.%s", channel, long(pitch), "\r\n");
        return;
    }
    }
}

// Most events are channel messages lying whole in the reader's buffer: they
// are decoded there, and the count and buffer moved once, not byte by byte.
// False, with nothing read, for any other event; read_note then takes it
// byte by byte from the same place, with the same result.
bool read_buffered_channel_event(std::FILE* fp) {
    const unsigned char* p = read_window.next;
    if (premature_end || bytes_to_read <= 0 || p >= read_window.end || fp != read_window.stream)
        return false;
    const unsigned char* end = p + std::min<std::size_t>(std::size_t(bytes_to_read),
                                                         std::size_t(read_window.end - p));
    uint32_t dt = 0;
    unsigned b;
    do {
        if (p == end) return false;
        b = *p++;
        dt = (dt << 7) | (b & 0x7F);
    } while (b >= 0x80);
    if (p == end) return false;
    int16_t type = ntype;
    b = *p++;
    if (b > 0x7F) {
        if (b >= 0xF0 || p == end) return false;
        type = int16_t(b);
        b = *p++;
    } else if (type < 0x80 || type >= 0xF0) {
        return false;
    }
    int16_t first = int16_t(b), second = -1;
    if (data_bytes(type) == 2) {
        if (p == end) return false;
        second = *p++;
    }
    bytes_to_read -= int32_t(p - read_window.next);
    read_window.next = p;
    current_dt += dt;
    track_time += dt;
    ntype = type;
    channel_event(type, first, second);
    return true;
}

}  // namespace

int16_t read_note(std::FILE* fp) {
    if (read_buffered_channel_event(fp)) return 1;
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
    if (ntype >= 0x80 && ntype < 0xF0) {
        int16_t first = held == -1 ? read_byte(fp) : held;
        int16_t second = data_bytes(ntype) == 2 ? read_byte(fp) : -1;
        channel_event(ntype, first, second);
        return 1;
    }
    if (ntype < 0xF0) {  // still 0: the track began with a data byte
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
