// Track chunk headers: every chunk after the file header must be an MTrk.

#include <cstring>

#include "tab.h"

int16_t read_track_header(std::FILE* fp, MIDI_TRACK_HEADER* th) {
    // The number of whole records read, 0 or 1.
    int status = read_raw(fp, th, sizeof *th) == sizeof *th ? 1 : 0;
    if (status != 1) {
        std::snprintf(error_str, sizeof error_str, "Can't read MIDI track header, status=%d.",
                      status);
        end_error(error_str);
        return 0;
    }
    if (!override && std::memcmp(th->mtrk, "MTrk", 4) != 0) {
        std::snprintf(error_str, sizeof error_str,
                      "Unknown track header '%02x %02x %02x %02x'.  Not MIDI!", th->mtrk[0],
                      th->mtrk[1], th->mtrk[2], th->mtrk[3]);
        end_error(error_str);
        return 0;
    }
    const uint8_t* n = th->head_size;
    if (debug)
        std::fprintf(output_file, "Track size '%02x %02x %02x %02x'.%s", n[0], n[1], n[2], n[3],
                     "\r\n");
    // Stored signed: a length from 0x80000000 up reads as negative, and the
    // event loop then reads nothing of the chunk.
    bytes_to_read =
        int32_t(uint32_t(n[0]) << 24 | uint32_t(n[1]) << 16 | uint32_t(n[2]) << 8 | uint32_t(n[3]));
    return 1;
}
