// The counted byte reader every event decoder rests on.

#include "tab.h"

// Tested for zero, not <= 0: a negative count keeps reading.
int16_t read_byte(std::FILE* fp) {
    if (bytes_to_read == 0) return -1;
    bytes_to_read--;
    int c = getc_unlocked(fp);
    if (c == EOF) {
        premature_end = 1;
        return -1;
    }
    return int16_t(c);
}
