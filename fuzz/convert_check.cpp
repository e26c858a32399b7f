// The conversion target's check: a run must end with a result, refuse
// settings the layout cannot take, report every stop and close what it
// opened. A second run on the same file without the reset, as the desktop
// program's next Open does, must write the same report: nothing of one run
// may leak into the next.

#include <string>

#include "checks.h"
#include "convert_input.h"

namespace {

constexpr const char* kMidi = "input.mid";

std::string failed(const char* what, const uint8_t* data, std::size_t size) {
    return std::string(what) + " (settings: " + describe_settings(data, size) + ")";
}

}  // namespace

std::string check_convert(const uint8_t* data, std::size_t size) {
    if (!write_midi_part(data, size, kMidi)) return "cannot write the MIDI file";
    ConvertResult first = run_conversion(data, size, kMidi, true, true);
    if (first.status != 0 && first.status != 1)
        return failed("build_output returned neither 0 nor 1", data, size);
    if (!first.settings_in_range && first.errors == 0)
        return failed("settings outside the layout's range were not refused", data, size);
    if (first.status == 0 && first.errors == 0)
        return failed("the run stopped without a message", data, size);
    if (first.fd_leaked) return failed("a file was left open after the run", data, size);

    ConvertResult again = run_conversion(data, size, kMidi, false, true);
    if (again.status != first.status || again.errors != first.errors ||
        again.first_error != first.first_error)
        return failed("a second run ended differently", data, size);
    if (again.report != first.report) {
        std::size_t at = 0;
        while (at < first.report.size() && at < again.report.size() &&
               first.report[at] == again.report[at])
            at++;
        return failed(("a second run wrote a different report from byte " + std::to_string(at))
                          .c_str(), data, size);
    }
    return "";
}
