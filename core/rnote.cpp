// Channel events: one event per call, with running status. Notes and the
// controller letters go to the music database; meta events to note_system.

#include <algorithm>
#include <cstddef>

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
int data_bytes(int type) { return (type & 0xE0) == 0xC0 ? 1 : 2; }  // 0xC0 to 0xDF: one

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
        if (observer && observer->control) observer->control(type, first, second);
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
        if (observer && observer->control) observer->control(type, first, second);
        if (debug)
            std::fprintf(output_file, "MIDI: Pitch wheel: %d,%ld.%s", channel, long(pitch), "\r\n");
        return;
    }
    }
}

// One channel message as it lies in the reader's buffer.
struct channel_message {
    uint32_t dt;
    int type, first, second;  // second -1 when the message has one data byte
};

bool is_channel_status(int type) { return type >= 0x80 && type < 0xF0; }

// Decodes the channel message at p under running status `running`, each
// byte checked against end. The byte after it, or null, with nothing taken,
// when the event is no channel message or does not lie whole before end.
const unsigned char* decode_checked_message(const unsigned char* p, const unsigned char* end,
                                            int running, channel_message& m) {
    uint32_t dt = 0;
    unsigned b;
    do {
        if (p == end) return nullptr;
        b = *p++;
        dt = (dt << 7) | (b & 0x7F);
    } while (b >= 0x80);
    if (p == end) return nullptr;
    b = *p++;
    if (b > 0x7F) {
        if (b >= 0xF0 || p == end) return nullptr;
        running = int(b);
        b = *p++;
    } else if (!is_channel_status(running)) {
        return nullptr;
    }
    m.dt = dt;
    m.type = running;
    m.first = int(b);
    m.second = -1;
    if (data_bytes(running) == 2) {
        if (p == end) return nullptr;
        m.second = *p++;
    }
    return p;
}

// The longest message decode_short_message reads: delta time, status and two data bytes.
constexpr std::ptrdiff_t SHORT_MESSAGE_ROOM = 4;

// As decode_checked_message, for the common message with a one-byte delta
// time and room for the longest such before end: nothing is checked against end.
[[gnu::always_inline]] inline const unsigned char* decode_short_message(const unsigned char* p,
                                                                        int running,
                                                                        channel_message& m) {
    m.dt = p[0];
    unsigned b = p[1];
    p += 2;
    if (b > 0x7F) {
        if (b >= 0xF0) return nullptr;
        running = int(b);
        b = *p++;
    } else if (!is_channel_status(running)) {
        return nullptr;
    }
    m.type = running;
    m.first = int(b);
    m.second = data_bytes(running) == 2 ? int(*p++) : -1;
    return p;
}

// Decodes the channel message at p, taking the short way before short_end
// (SHORT_MESSAGE_ROOM bytes or more before end).
[[gnu::always_inline]] inline const unsigned char* decode_channel_message(
    const unsigned char* p, const unsigned char* short_end, const unsigned char* end, int running,
    channel_message& m) {
    if (p < short_end && p[0] < 0x80) return decode_short_message(p, running, m);
    return decode_checked_message(p, end, running, m);
}

// The bytes of the current chunk that lie in the reader's buffer; none when
// the next byte must come through read_byte.
const unsigned char* buffered_chunk_end(std::FILE* fp) {
    const unsigned char* p = read_window.next;
    if (premature_end || bytes_to_read <= 0 || p >= read_window.end || fp != read_window.stream)
        return p;
    return p + std::min<std::size_t>(std::size_t(bytes_to_read), std::size_t(read_window.end - p));
}

// A note-off, by status or as a note-on of velocity 0: unobserved and
// untraced it changes nothing but the time.
[[gnu::always_inline]] inline bool is_note_off(const channel_message& m) {
    unsigned kind = unsigned(m.type) >> 4;
    return kind == 0x8 || (kind == 0x9 && m.second == 0);
}

// A note-on that sounds: untraced and unobserved it only stores the note.
[[gnu::always_inline]] inline bool is_note_on(const channel_message& m) {
    return unsigned(m.type) >> 4 == 0x9 && m.second > 0;
}

// Most events are channel messages lying whole in the reader's buffer: they
// are decoded there, one or all that follow, with the reader's position,
// running status and time held in locals and handed to the globals before
// anything else can look at them. False, with nothing read, when the next
// event is another kind; read_note then takes it byte by byte with the same
// result.
template <bool just_one>
bool read_buffered_channel_events(std::FILE* fp) {
    const unsigned char* const end = buffered_chunk_end(fp);
    const bool quiet_offs = !debug && !(observer && observer->note_off);
    const bool quiet_ons = !debug && !(observer && observer->note_on);
    // Untraced and observed on both, notes skip channel_event's tests.
    const bool observed = !debug && observer && observer->note_on && observer->note_off;
    const unsigned char* p = read_window.next;
    const unsigned char* const short_end =
        end - p >= SHORT_MESSAGE_ROOM ? end - (SHORT_MESSAGE_ROOM - 1) : p;
    int running = ntype;
    // current_dt and track_time as they stand after the messages decoded so far.
    uint32_t dt = current_dt;
    uint32_t time = track_time;
    channel_message m;
    auto hand_over = [&] {
        bytes_to_read -= int32_t(p - read_window.next);
        read_window.next = p;
        current_dt = dt;
        track_time = time;
        ntype = int16_t(running);
    };
    const unsigned char* const start = p;
    for (;;) {
        const unsigned char* after = decode_channel_message(p, short_end, end, running, m);
        if (after == nullptr) break;
        p = after;
        running = m.type;
        dt += m.dt;
        time += m.dt;
        if (quiet_ons && is_note_on(m)) {
            // add_note looks at none of the reader's state: it is handed over
            // only before a call that might.
            add_note(dt, int16_t(m.first), int16_t(m.type & 0x0F));
            dt = 0;
            if (premature_end) break;
        } else if (!(quiet_offs && is_note_off(m))) {
            hand_over();
            int16_t channel = int16_t(m.type & 0x0F);
            if (observed && is_note_on(m)) {
                add_note(current_dt, int16_t(m.first), channel);
                current_dt = 0;
                observer->note_on(channel, int16_t(m.first), int16_t(m.second));
            } else if (observed && is_note_off(m)) {
                observer->note_off(channel, int16_t(m.first));
            } else {
                channel_event(int16_t(m.type), int16_t(m.first), int16_t(m.second));
            }
            dt = current_dt;
            time = track_time;
            if (premature_end) break;
        }
        if (just_one) break;
    }
    hand_over();
    return p != start;
}

// Note events a batching observer gets at a time: enough that its call is
// rare, few enough to stay in the cache.
constexpr std::size_t NOTE_BATCH = 256;

// read_buffered_channel_events for an untraced run whose notes go to
// add_note alone, as tabcli's and TAB's do, or, batched, also into runs for
// the observer's note_events: a note-on that sounds stores the note, a
// note-off only adds its time, and the data bytes a status takes are worked
// out when the status changes, not per message.
template <bool batched>
bool read_untraced_channel_events(std::FILE* fp) {
    const unsigned char* const end = buffered_chunk_end(fp);
    const unsigned char* p = read_window.next;
    // Room for a delta time of two bytes, a status and two data bytes.
    constexpr std::ptrdiff_t room = SHORT_MESSAGE_ROOM + 1;
    const unsigned char* const short_end = end - p >= room ? end - (room - 1) : p;
    int running = ntype;
    bool in_channel = is_channel_status(running);
    bool two = data_bytes(running) == 2;
    uint32_t dt = current_dt;
    uint32_t time = track_time;
    auto hand_over = [&] {
        bytes_to_read -= int32_t(p - read_window.next);
        read_window.next = p;
        current_dt = dt;
        track_time = time;
        ntype = int16_t(running);
    };
    [[maybe_unused]] NOTE_EVENT batch[batched ? NOTE_BATCH : 1];
    [[maybe_unused]] std::size_t held = 0;
    // Notes the database only counts (the observer keeps them itself) are
    // counted here and handed over with the run, as add_note would count them.
    [[maybe_unused]] const bool counting = batched && notes_only_counted();
    [[maybe_unused]] uint32_t counted = 0;
    [[maybe_unused]] int low = 255, high = 0;
    // The observer sees the notes before anything else that follows them.
    auto flush = [&] {
        if constexpr (batched) {
            if (counted != 0) {
                add_counted_notes(counted, int16_t(low), int16_t(high));
                counted = 0;
                low = 255, high = 0;
            }
            if (held == 0) return;
            observer->note_events(batch, held);
            held = 0;
        }
    };
    const unsigned char* const start = p;
    for (;;) {
        unsigned delta;
        int first, second;
        // A delta time of one byte or two, told apart without a branch: a
        // note-on's and a note-off's often differ in length.
        if (p < short_end && (p[0] < 0x80 || p[1] < 0x80)) {
            unsigned long_delta = p[0] >> 7;
            delta = long_delta ? (p[0] & 0x7Fu) << 7 | p[1] : p[0];
            const unsigned char* q = p + 1 + long_delta;
            unsigned b = q[0];
            if (b > 0x7F) {
                if (b >= 0xF0) break;
                running = int(b);
                in_channel = true;
                two = data_bytes(running) == 2;
                first = q[1];
                q += 2;
            } else {
                if (!in_channel) break;
                first = int(b);
                q += 1;
            }
            second = two ? int(*q++) : -1;
            p = q;
        } else {
            channel_message m;
            const unsigned char* after = decode_checked_message(p, end, running, m);
            if (after == nullptr) break;
            p = after;
            running = m.type;
            in_channel = true;
            two = data_bytes(running) == 2;
            delta = m.dt;
            first = m.first;
            second = m.second;
        }
        dt += delta;
        time += delta;
        unsigned kind = unsigned(running) >> 4;
        if (kind == 0x9 && second > 0) {
            if constexpr (batched) {
                if (counting) {
                    counted++;
                    low = std::min(low, first);
                    high = std::max(high, first);
                } else {
                    add_note(dt, int16_t(first), int16_t(running & 0x0F));
                }
                batch[held++] = {time, uint8_t(running & 0x0F), uint8_t(first), uint8_t(second)};
            } else {
                add_note(dt, int16_t(first), int16_t(running & 0x0F));
            }
            dt = 0;
            if (premature_end) break;
        } else if (kind == 0x8 || kind == 0x9) {
            if constexpr (batched)
                batch[held++] = {time, uint8_t(running & 0x0F), uint8_t(first), 0};
        } else {
            flush();
            hand_over();
            channel_event(int16_t(running), int16_t(first), int16_t(second));
            dt = current_dt;
            time = track_time;
            if (premature_end) break;
        }
        if constexpr (batched)
            if (held == NOTE_BATCH) flush();
    }
    flush();
    hand_over();
    return p != start;
}

}  // namespace

bool read_channel_events(std::FILE* fp) {
    if (!debug && !(observer && (observer->note_on || observer->note_off || observer->note_events)))
        return read_untraced_channel_events<false>(fp);
    if (!debug && observer->note_events) return read_untraced_channel_events<true>(fp);
    return read_buffered_channel_events<false>(fp);
}

int16_t read_note(std::FILE* fp) {
    if (read_buffered_channel_events<true>(fp)) return 1;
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
    case 0xF0: system_exclusive(fp); return 1;
    case 0xF7:  // escape: a counted block of bytes sent as they stand
        skip_counted(fp, read_variable_len(fp));
        return 1;
    case 0xFF: return note_system(fp);
    default:  // 0xF1 to 0xFE carry nothing
        return 1;
    }
}
