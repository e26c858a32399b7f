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

// A run must end with a result, refuse settings the layout cannot take,
// report every stop and close what it opened. A second run on the same file
// without the reset, as the desktop program's next Open does, must write
// the same report: nothing of one run may leak into the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!write_midi_part(data, size, midi_path.c_str())) fail("cannot write the MIDI file", data, size);
    ConvertResult first = run_conversion(data, size, midi_path.c_str(), true, true);
    if (first.status != 0 && first.status != 1)
        fail("build_output returned neither 0 nor 1", data, size);
    if (!first.settings_in_range && first.errors == 0)
        fail("settings outside the layout's range were not refused", data, size);
    if (first.status == 0 && first.errors == 0) fail("the run stopped without a message", data, size);
    if (first.fd_leaked) fail("a file was left open after the run", data, size);

    ConvertResult again = run_conversion(data, size, midi_path.c_str(), false, true);
    if (again.status != first.status || again.errors != first.errors ||
        again.first_error != first.first_error)
        fail("a second run ended differently", data, size);
    if (again.report != first.report) {
        std::size_t at = 0;
        while (at < first.report.size() && at < again.report.size() &&
               first.report[at] == again.report[at])
            at++;
        std::fprintf(stderr, "reports differ from byte %zu of %zu/%zu\n", at, first.report.size(),
                     again.report.size());
        fail("a second run wrote a different report", data, size);
    }
    return 0;
}
