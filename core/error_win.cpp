// The returning error routine of the desktop program (and of in-process
// users such as tests and fuzzers): the front end's hook shows the message.

#include "tab.h"

void (*end_error_hook)(const char* s) = nullptr;

void end_error(const char* s) {
    if (s == nullptr) s = "ERROR: Invalid error string.";
    if (end_error_hook != nullptr) end_error_hook(s);
}
