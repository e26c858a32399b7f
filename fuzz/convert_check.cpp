// The conversion target's check: a run must end with a result, refuse
// settings the layout cannot take, report every stop, close what it opened
// and write plain text. A second run on the same file without the reset, as the desktop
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

// The report is plain text: every kept MIDI text was cleaned to 0x20..0x7F,
// and every line ends in CR LF except the two header lines of this driver
// variant, which end in LF alone. Returns the offset of the first byte that
// breaks this, or npos.
std::size_t first_bad_byte(const std::string& report) {
    const std::string header = std::string(40, ' ') + "\n\n";
    const std::size_t header_at = report.find(header);
    for (std::size_t i = 0; i < report.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(report[i]);
        if (c == '\n') {
            const bool in_header = header_at != std::string::npos && i >= header_at + 40 &&
                                   i < header_at + header.size();
            if (!in_header && (i == 0 || report[i - 1] != '\r')) return i;
        } else if (c == '\r') {
            if (i + 1 >= report.size() || report[i + 1] != '\n') return i;
        } else if (c < 0x20 || c > 0x7F) {
            return i;
        }
    }
    return std::string::npos;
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
    if (std::size_t at = first_bad_byte(first.report); at != std::string::npos)
        return failed(("the report is not plain text at byte " + std::to_string(at)).c_str(), data,
                      size);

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
