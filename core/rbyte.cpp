// The counted byte reader every event decoder rests on. The MIDI stream is
// read through a buffer of our own, with room for the one byte that running
// status hands back. The common case, a buffered byte of a chunk with count
// left, is the inline read_byte in tab.h; everything else comes here.

#include "tab.h"

byte_window read_window = {nullptr, nullptr, nullptr};

namespace {

unsigned char buffer[1 << 14];             // 16 KiB: a larger one costs memory, no time
const unsigned char* filled_end = buffer;  // end of what the buffer holds
int16_t handed_back = -1;

// Fills the buffer from fp; the first byte, or -1 at the stream's end.
int refill(std::FILE* fp) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, fp);
    read_window.stream = fp;
    read_window.next = buffer;
    filled_end = buffer + got;
    // A byte handed back keeps the inline path shut until it is read.
    read_window.end = handed_back >= 0 ? buffer : filled_end;
    if (got == 0) return -1;
    return *read_window.next++;
}

// The next byte of the stream itself, or -1 at its end.
int next_byte(std::FILE* fp) {
    if (fp == read_window.stream && read_window.next < filled_end) return *read_window.next++;
    return refill(fp);
}

}  // namespace

// Tested for zero, not <= 0: a negative count keeps reading.
int16_t read_byte_slow(std::FILE* fp) {
    if (bytes_to_read == 0) return -1;
    bytes_to_read--;
    if (handed_back >= 0) {
        int16_t b = handed_back;
        handed_back = -1;
        read_window.end = filled_end;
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
    read_window.end = read_window.next;
}

// Past the handed-back byte as well as the count: the chunk headers are
// read from the stream itself.
std::size_t read_raw(std::FILE* fp, void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        int c = next_byte(fp);
        if (c < 0) break;
        out[got++] = static_cast<unsigned char>(c);
    }
    if (handed_back >= 0) read_window.end = read_window.next;
    return got;
}

void reset_byte_reader() {
    read_window = {nullptr, buffer, buffer};
    filled_end = buffer;
    handed_back = -1;
}
