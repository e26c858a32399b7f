// The counted byte reader every event decoder rests on, with room for the one
// byte that running status hands back.

#include "tab.h"

namespace {
int16_t handed_back = -1;  // cheaper than ungetc on every running-status event
}

// Tested for zero, not <= 0: a negative count keeps reading.
int16_t read_byte(std::FILE* fp) {
    if (bytes_to_read == 0) return -1;
    bytes_to_read--;
    if (handed_back >= 0) {
        int16_t b = handed_back;
        handed_back = -1;
        return b;
    }
    int c = getc_unlocked(fp);
    if (c == EOF) {
        premature_end = 1;
        return -1;
    }
    return int16_t(c);
}

void unread_byte(int16_t byte) {
    handed_back = byte;
    bytes_to_read++;
}

void forget_unread_byte() { handed_back = -1; }
