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
// Inline in both readers: the call cost more than the note-off it handles.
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

// ---- Channel messages in the reader's buffer --------------------------------
//
// Most events are channel messages lying whole in the reader's buffer: they
// are decoded there, all that follow, by one loop with the reader's
// position, running status and time in locals, handed to the globals before
// anything else can look at them. Where the notes go is a sink chosen once a
// call; read_note, byte by byte, takes what the loop cannot and gives the
// same result.

bool is_channel_status(int type) { return type >= 0x80 && type < 0xF0; }

// The running status with what the decoder asks of it at every message,
// worked out when the status changes.
struct running_status {
    int type;
    bool channel;  // a channel status, which data bytes may run under
    bool two;      // its messages have two data bytes
    explicit running_status(int t)
        : type(t), channel(is_channel_status(t)), two(data_bytes(t) == 2) {}
    void set(int t) {
        type = t;
        channel = true;
        two = data_bytes(t) == 2;
    }
};

// One channel message after its status; second -1 when it has one data byte.
struct channel_message {
    uint32_t dt;
    int first, second;
};

// Decodes the channel message at p under running status s, each byte checked
// against end. The byte after it, or null, with nothing taken, when the event
// is no channel message or does not lie whole before end.
const unsigned char* decode_checked_message(const unsigned char* p, const unsigned char* end,
                                            running_status& s, channel_message& m) {
    uint32_t dt = 0;
    unsigned b;
    do {
        if (p == end) return nullptr;
        b = *p++;
        dt = (dt << 7) | (b & 0x7F);
    } while (b >= 0x80);
    if (p == end) return nullptr;
    b = *p++;
    int type = s.type;
    if (b > 0x7F) {
        if (b >= 0xF0 || p == end) return nullptr;
        type = int(b);
        b = *p++;
    } else if (!s.channel) {
        return nullptr;
    }
    int second = -1;
    if (data_bytes(type) == 2) {
        if (p == end) return nullptr;
        second = *p++;
    }
    if (type != s.type) s.set(type);
    m = {dt, int(b), second};
    return p;
}

// The longest message the short way reads: a delta time of two bytes, a
// status and two data bytes.
constexpr std::ptrdiff_t SHORT_MESSAGE_ROOM = 5;

// decode_checked_message, the short way where p lies before short_end
// (SHORT_MESSAGE_ROOM - 1 bytes or more before end) and the delta time takes
// one byte or two: nothing is checked against end.
[[gnu::always_inline]] inline const unsigned char* decode_message(const unsigned char* p,
                                                                  const unsigned char* short_end,
                                                                  const unsigned char* end,
                                                                  running_status& s,
                                                                  channel_message& m) {
    if (!(p < short_end && (p[0] < 0x80 || p[1] < 0x80)))
        return decode_checked_message(p, end, s, m);
    // The two lengths told apart without a branch: a note-on's and a
    // note-off's delta times often differ in length.
    unsigned long_delta = p[0] >> 7;
    m.dt = long_delta ? (p[0] & 0x7Fu) << 7 | p[1] : p[0];
    const unsigned char* q = p + 1 + long_delta;
    unsigned b = q[0];
    if (b > 0x7F) {
        if (b >= 0xF0) return nullptr;
        s.set(int(b));
        m.first = q[1];
        q += 2;
    } else {
        if (!s.channel) return nullptr;
        m.first = int(b);
        q += 1;
    }
    m.second = s.two ? int(*q++) : -1;
    return q;
}

// The bytes of the current chunk that lie in the reader's buffer; none when
// the next byte must come through read_byte.
const unsigned char* buffered_chunk_end(std::FILE* fp) {
    const unsigned char* p = read_window.next;
    if (premature_end || bytes_to_read <= 0 || p >= read_window.end || fp != read_window.stream)
        return p;
    return p + std::min<std::size_t>(std::size_t(bytes_to_read), std::size_t(read_window.end - p));
}

// The sinks. Each takes the sounding note-ons (takes_on) and the note-offs
// (takes_off) it can without the reader's globals; every other message goes
// through channel_event with them handed over, after a flush.

// Message by message, as read_note would: the notes neither the trace nor
// the observer asks for go straight to add_note, the rest to channel_event.
// Untraced (tabcli's and TAB's runs), it takes every note itself.
template <bool untraced>
struct one_at_a_time {
    bool quiet_ons = true, quiet_offs = true;
    bool takes_on() const { return untraced || quiet_ons; }
    bool takes_off() const { return untraced || quiet_offs; }
    void note_on(uint32_t dt, uint32_t, int channel, int note, int) {
        add_note(dt, int16_t(note), int16_t(channel));
    }
    void note_off(uint32_t, int, int) {}
    bool full() const { return false; }
    void flush() {}
};

// Note events a batching observer gets at a time: enough that its call is
// rare, few enough to stay in the cache.
constexpr std::size_t NOTE_BATCH = 256;

// Untraced, for an observer's note_events: the notes in runs, in order and
// with their track times; a note-on that sounds is stored first, or only
// counted, as add_note would count it, where the database keeps no notes.
// The observer sees a run before anything else that follows its notes.
// The run lies outside the sink, so the sink's address never escapes.
struct in_runs {
    NOTE_EVENT* batch;  // NOTE_BATCH of them
    std::size_t held = 0;
    const bool counting = notes_only_counted();
    uint32_t counted = 0;
    int low = 255, high = 0;

    static constexpr bool takes_on() { return true; }
    static constexpr bool takes_off() { return true; }
    void note_on(uint32_t dt, uint32_t time, int channel, int note, int velocity) {
        if (counting) {
            counted++;
            low = std::min(low, note);
            high = std::max(high, note);
        } else {
            add_note(dt, int16_t(note), int16_t(channel));
        }
        batch[held++] = {time, uint8_t(channel), uint8_t(note), uint8_t(velocity)};
    }
    void note_off(uint32_t time, int channel, int note) {
        batch[held++] = {time, uint8_t(channel), uint8_t(note), 0};
    }
    bool full() const { return held == NOTE_BATCH; }
    void flush() {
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

// Decodes the channel messages that follow in the buffer into sink. Out of
// line, with a sink of its own: its counters then live in registers, where
// one loop inlined three times over and a sink by reference cost the note
// path some instructions each.
template <class Sink>
[[gnu::noinline]] bool decode_buffered(std::FILE* fp, Sink sink) {
    const unsigned char* const end = buffered_chunk_end(fp);
    const unsigned char* p = read_window.next;
    const unsigned char* const short_end =
        end - p >= SHORT_MESSAGE_ROOM ? end - (SHORT_MESSAGE_ROOM - 1) : p;
    running_status status(ntype);
    // current_dt and track_time as they stand after the messages decoded so far.
    uint32_t dt = current_dt;
    uint32_t time = track_time;
    auto hand_over = [&] {
        bytes_to_read -= int32_t(p - read_window.next);
        read_window.next = p;
        current_dt = dt;
        track_time = time;
        ntype = int16_t(status.type);
    };
    const unsigned char* const start = p;
    channel_message m;
    for (;;) {
        const unsigned char* after = decode_message(p, short_end, end, status, m);
        if (after == nullptr) break;
        p = after;
        dt += m.dt;
        time += m.dt;
        const unsigned kind = unsigned(status.type) >> 4;
        const int channel = status.type & 0x0F;
        const bool on = kind == 0x9 && m.second > 0;
        if (on && sink.takes_on()) {
            // add_note looks at none of the reader's state: it is handed over
            // only before a call that might.
            sink.note_on(dt, time, channel, m.first, m.second);
            dt = 0;
            if (premature_end) break;
        } else if (!on && (kind == 0x8 || kind == 0x9) && sink.takes_off()) {
            sink.note_off(time, channel, m.first);
        } else {
            sink.flush();
            hand_over();
            channel_event(int16_t(status.type), int16_t(m.first), int16_t(m.second));
            dt = current_dt;
            time = track_time;
            if (premature_end) break;
        }
        if (sink.full()) sink.flush();
    }
    sink.flush();
    hand_over();
    return p != start;
}

}  // namespace

bool read_channel_events(std::FILE* fp) {
    if (!debug && observer && observer->note_events) {
        NOTE_EVENT run[NOTE_BATCH];
        return decode_buffered(fp, in_runs{run});
    }
    const bool quiet_ons = !debug && !(observer && observer->note_on);
    const bool quiet_offs = !debug && !(observer && observer->note_off);
    if (quiet_ons && quiet_offs) return decode_buffered(fp, one_at_a_time<true>{});
    return decode_buffered(fp, one_at_a_time<false>{quiet_ons, quiet_offs});
}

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
