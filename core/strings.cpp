// Tidying of captured texts.

#include <cstddef>
#include <cstring>

#include "tab.h"

char* trim_string(char* s) {
    if (s == nullptr) return nullptr;
    for (std::ptrdiff_t i = std::ptrdiff_t(std::strlen(s)) - 1; i >= 0; i--) {
        char c = s[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        s[i] = '\0';
    }
    return s;
}

// Taken as signed characters: 0x80..0xFF count as control characters too.
void clean_string(char* s) {
    for (std::size_t i = 0; s[i] != '\0'; i++)
        if (static_cast<signed char>(s[i]) < 0x20) s[i] = ' ';
}
