// Meta events: the eight kinds of track text, the end of the track, and the
// events that are only consumed and traced.

#include <cstring>

#include "tab.h"

namespace {

struct text_kind {
    char* buffer;
    std::size_t size;
    const char* TRACK_NODE::*field;  // the track's field of the same kind
    const char* trace;
};

const text_kind kinds[] = {
    {text_event, sizeof text_event, &TRACK_NODE::text_event, "MIDI: Text Event '%s'.%s"},
    {copyright_notice, sizeof copyright_notice, &TRACK_NODE::copyright_notice,
     "MIDI: Copyright Notice '%s'.%s"},
    {track_name, sizeof track_name, &TRACK_NODE::track_name, "MIDI: Track name '%s'.%s"},
    {instrument_name, sizeof instrument_name, &TRACK_NODE::instrument_name,
     "MIDI: Instrument name '%s'.%s"},
    {lyric, sizeof lyric, &TRACK_NODE::lyric, "MIDI: Lyric '%s'.%s"},
    {text_marker, sizeof text_marker, &TRACK_NODE::text_marker, "MIDI: Text Marker name '%s'.%s"},
    {cue_point, sizeof cue_point, &TRACK_NODE::cue_point, "MIDI: Cue Point name '%s'.%s"},
    {misc_text, sizeof misc_text, &TRACK_NODE::misc_text, "MIDI: Misc text '%s'.%s"},
};

// Meta lengths are variable-length quantities. Once a read finds nothing
// left, every later read would too: a missing text byte counts as 0xFF
// without being read, so a huge announced length costs nothing.
void capture_text(std::FILE* fp, int16_t stype) {
    const text_kind& k = kinds[stype <= 0x08 ? stype - 1 : 7];
    bool early = stype == 0x01 || stype == 0x02;  // control characters blanked as stored
    uint32_t len = read_variable_len(fp);
    std::size_t cap = k.size - 1;  // longer texts keep what fits
    std::size_t stored = 0;
    bool ended = false;
    for (uint32_t i = 0; i < len; i++) {
        int16_t byte = ended ? -1 : read_byte(fp);
        if (byte == -1) {
            ended = true;
            if (i >= cap) break;
        }
        if (i < cap) {
            char c = char(byte & 0xFF);
            if (early && static_cast<signed char>(c) < 0x20) c = ' ';
            k.buffer[i] = c;
            stored = i + 1;
        }
    }
    k.buffer[stored] = '\0';
    if (observer && observer->text) observer->text(stype, k.buffer, std::strlen(k.buffer));
    trim_string(k.buffer);
    clean_string(k.buffer);
    set_track_text(k.field, k.buffer);
    if (debug) std::fprintf(output_file, k.trace, k.buffer, "\r\n");
}

void skip_data(std::FILE* fp) {
    uint32_t len = read_variable_len(fp);
    for (uint32_t i = 0; i < len; i++)
        if (read_byte(fp) == -1) break;
}

// The fixed-size events consume their size whatever their length byte says.
void skip_fixed(std::FILE* fp, int n) {
    while (n-- > 0) read_byte(fp);
}

}  // namespace

int16_t note_system(std::FILE* fp) {
    int16_t stype = read_byte(fp);
    if (stype >= 0x01 && stype <= 0x0F) {
        capture_text(fp, stype);
        return 1;
    }
    switch (stype) {
    case 0x00: {
        read_byte(fp);
        int16_t high = read_byte(fp);
        int16_t low = read_byte(fp);
        sequence_number = uint32_t(int32_t(high) * 256 + low);
        if (debug)
            std::fprintf(output_file, "MIDI: Sequence number '%ld'.%s",
                         long(int32_t(sequence_number)), "\r\n");
        return 1;
    }
    case 0x20:
        skip_data(fp);
        if (debug) std::fprintf(output_file, "Channel Prefix found=0x20.%s", "\r\n");
        return 1;
    case 0x21:
        skip_data(fp);
        if (debug) std::fprintf(output_file, "Unknown 0x21.%s", "\r\n");
        return 1;
    case 0x2F:
        skip_fixed(fp, 1);
        if (debug) std::fprintf(output_file, "Track end=0x2f.%s", "\r\n");
        return 0;
    case 0x51: {
        int16_t b[4];  // the length byte, then three bytes of microseconds a quarter
        for (int16_t& x : b) x = read_byte(fp);
        if (observer && observer->tempo && b[3] != -1)
            observer->tempo(uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
        if (debug) std::fprintf(output_file, "Tempo change.%s", "\r\n");
        return 1;
    }
    case 0x54:
        skip_fixed(fp, 6);
        if (debug) std::fprintf(output_file, "SMPTE%s", "\r\n");
        return 1;
    case 0x58: {
        int16_t b[5];  // the length byte, numerator, denominator's power of two, clocks, 32nds
        for (int16_t& x : b) x = read_byte(fp);
        if (observer && observer->time_signature && b[2] != -1)
            observer->time_signature(b[1], b[2]);
        if (debug) std::fprintf(output_file, "Time Signature%s", "\r\n");
        return 1;
    }
    case 0x59: {
        int16_t len = read_byte(fp);
        int16_t sf = read_byte(fp);
        int16_t mi = read_byte(fp);
        if (observer && observer->key_signature && mi != -1)
            observer->key_signature(int16_t(static_cast<signed char>(sf & 0xFF)), mi);
        if (debug) std::fprintf(output_file, "LEN=%x: SF=%x,MI=%x.%s", len, sf, mi, "\r\n");
        return 1;
    }
    case 0x74:
        skip_data(fp);
        if (debug) std::fprintf(output_file, "Sequencer specific.%s", "\r\n");
        return 1;
    case 0x7F:
        skip_data(fp);
        if (debug) std::fprintf(output_file, "Sequencer=0x7f.%s", "\r\n");
        return 1;
    default:
        if (override) {
            skip_data(fp);
            return 1;
        }
        std::snprintf(error_str, sizeof error_str, "Unknown system command '%x'.", stype);
        end_error(error_str);
        return 0;
    }
}
