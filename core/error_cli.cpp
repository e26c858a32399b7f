// The command-line error routine: print the message and end the process.

#include <cstdlib>

#include "tab.h"

void (*end_error_hook)(const char* s) = nullptr;

void end_error(const char* s) {
    if (s != nullptr && s[0] != '\0') std::printf("ERROR: %s\n", s);
    // exit, not _exit: the report written so far must reach its file.
    std::exit(-1);
}
