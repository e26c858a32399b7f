// Variable-length quantities: delta times and the lengths of meta and sysex data.

#include "tab.h"

// Most significant group first. No length limit: past 32 bits the top bits fall off.
uint32_t read_variable_len(std::FILE* fp) {
    uint32_t value = 0;
    while (!premature_end) {
        int16_t byte = read_byte(fp);
        if (byte == -1) {
            premature_end = 1;
            break;
        }
        value = (value << 7) | uint32_t(byte & 0x7F);
        if (byte < 0x80) break;
    }
    return value;
}
