// Fuzz target: a whole conversion from MIDI bytes, with the settings drawn
// from the input's first bytes (see convert_input.h).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert_input.h"
#include "tab.h"

namespace {

std::string midi_path;

void fail(const char* what, const uint8_t* data, std::size_t size) {
    std::fprintf(stderr, "fuzz_convert: %s (settings: %s)\n", what,
                 describe_settings(data, size).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TMPDIR");
    midi_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tabfuzz-XXXXXX";
    int fd = mkstemp(midi_path.data());
    if (fd < 0 || midi_path.size() >= sizeof midi_filename) {
        std::fprintf(stderr, "fuzz_convert: no usable scratch file\n");
        std::exit(1);
    }
    close(fd);
    std::atexit([] { unlink(midi_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ConvertResult r = convert_input(data, size, midi_path.c_str());
    if (r.status != 0 && r.status != 1) fail("build_output returned neither 0 nor 1", data, size);
    if (!r.settings_in_range && r.errors == 0)
        fail("settings outside the layout's range were not refused", data, size);
    if (r.status == 0 && r.errors == 0) fail("the run stopped without a message", data, size);
    if (r.fd_leaked) fail("a file was left open after the run", data, size);
    return 0;
}
