// The counted byte reader every event decoder rests on. The MIDI stream is
// read through a buffer of our own, with room for the one byte that running
// status hands back.

#include "tab.h"

namespace {

std::FILE* buffered = nullptr;  // the stream the buffer holds bytes of
unsigned char buffer[1 << 16];
std::size_t next = 0, filled = 0;
int16_t handed_back = -1;

// Fills the buffer from fp; the first byte, or -1 at the stream's end.
int refill(std::FILE* fp) {
    buffered = fp;
    next = 0;
    filled = std::fread(buffer, 1, sizeof buffer, fp);
    if (filled == 0) return -1;
    return buffer[next++];
}

// The next byte of the stream itself, or -1 at its end. Kept small: it runs
// once per byte of the file.
inline int next_byte(std::FILE* fp) {
    if (fp == buffered && next < filled) return buffer[next++];
    return refill(fp);
}

}  // namespace

// Tested for zero, not <= 0: a negative count keeps reading.
int16_t read_byte(std::FILE* fp) {
    if (bytes_to_read == 0) return -1;
    bytes_to_read--;
    if (handed_back >= 0) {
        int16_t b = handed_back;
        handed_back = -1;
        return b;
    }
    int c = next_byte(fp);
    if (c < 0) {
        premature_end = 1;
        return -1;
    }
    return int16_t(c);
}

void unread_byte(int16_t byte) {
    handed_back = byte;
    bytes_to_read++;
}

std::size_t read_raw(std::FILE* fp, void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        int c = next_byte(fp);
        if (c < 0) break;
        out[got++] = static_cast<unsigned char>(c);
    }
    return got;
}

void reset_byte_reader() {
    buffered = nullptr;
    next = filled = 0;
    handed_back = -1;
}
