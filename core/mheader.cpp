// The 14-byte file header: check what the MIDI file claims to be.

#include <cstring>

#include "tab.h"

namespace {

// Two big-endian bytes in signed 16-bit arithmetic, widened with sign.
uint32_t widen(const uint8_t* b) { return uint32_t(int32_t(int16_t(uint16_t(b[0] << 8 | b[1])))); }

}  // namespace

int16_t read_header(std::FILE* fp, const char* fname, MIDI_FILE_HEADER* mh) {
    if (read_raw(fp, mh, sizeof *mh) != sizeof *mh) {
        std::snprintf(error_str, sizeof error_str, "Can't read MIDI file header from '%s'.", fname);
        end_error(error_str);
        return 0;
    }
    if (!override && std::memcmp(mh->mthd, "MThd", 4) != 0) {
        std::snprintf(error_str, sizeof error_str,
                      "Unknown header '%02x %02x %02x %02x'.  Not MIDI!", mh->mthd[0], mh->mthd[1],
                      mh->mthd[2], mh->mthd[3]);
        end_error(error_str);
        return 0;
    }
    if (!override && (mh->type[0] != 0 || mh->type[1] > 2)) {
        std::snprintf(error_str, sizeof error_str, "Invalid MIDI type '%d'.%s",
                      mh->type[0] * 256 + mh->type[1], "\r\n");
        end_error(error_str);
        return 0;
    }
    midi_type = widen(mh->type);
    num_tracks = widen(mh->ntracks);
    division = widen(mh->tick_time);
    return 1;
}
