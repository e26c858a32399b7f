// The conversion target's check: a run must end with a result, refuse
// settings the layout cannot take, report every stop, close what it opened
// and write plain text. A later run on the same file without the reset,
// after one on another file, as the desktop program's Opens go, must write
// the same report: nothing of one run may leak into the next.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "checks.h"
#include "convert_input.h"
#include "tab.h"

namespace {

constexpr const char* kMidi = "input.mid";
constexpr const char* kOther = "other.mid";

// A song of two tracks with a text, a chord, a bar and a sysex.
bool write_other_song() {
    static const uint8_t song[] = {
        'M',  'T', 'h',  'd',  0,    0,    0,   6,   0,   1,    0,    2,  0,   0x60,
        'M',  'T', 'r',  'k',  0,    0,    0,   11,  0,   0xFF, 0x03, 3,  'B', 'a',
        's',  0,   0xFF, 0x2F, 0,    'M',  'T', 'r', 'k', 0,    0,    0,  27,  0,
        0x91, 60,  64,   0,    64,   64,   0,   67,  64,  0x83, 0x00, 62, 64,  0,
        0xF0, 2,   0x41, 0xF7, 0x60, 0xB1, 7,   100, 0,   0xFF, 0x2F, 0};
    std::FILE* fp = std::fopen(kOther, "wb");
    if (fp == nullptr) return false;
    const bool ok = std::fwrite(song, 1, sizeof song, fp) == sizeof song;
    return std::fclose(fp) == 0 && ok;
}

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

std::vector<std::string> report_lines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        std::size_t stop = end > at && report[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(report.substr(at, stop - at));
        at = end + 1;
    }
    return lines;
}

// One three-character cell of string s: a fret, a label's mark, a bar or
// the track's begin or end marker.
bool is_cell(const char* c, int s) {
    if (c[0] == '-' && c[2] == '-' &&
        (c[1] == '-' || std::isdigit(static_cast<unsigned char>(c[1]))))
        return true;
    if (c[0] == '-' && std::isdigit(static_cast<unsigned char>(c[1])) &&
        std::isdigit(static_cast<unsigned char>(c[2])))
        return true;
    if (std::strncmp(c, "-?-", 3) == 0) return s == 0 || s == 5;
    return std::strncmp(c, "| |", 3) == 0 || std::strncmp(c, "--|", 3) == 0 ||
           std::strncmp(c, begin_track_vect[s], 3) == 0 ||
           std::strncmp(c, end_track_vect[s], 3) == 0;
}

bool is_string_line(const std::string& line, int s) {
    if (line.empty() || line.size() % 3 != 0) return false;
    for (std::size_t i = 0; i < line.size(); i += 3)
        if (!is_cell(line.data() + i, s)) return false;
    return true;
}

// The tab blocks: six string lines of three-character cells, all as wide
// and no wider than a line, then the lines the settings add, as wide again,
// then an empty line. Every track that begins also ends.
std::string check_blocks(const std::string& report) {
    const std::vector<std::string> lines = report_lines(report);
    int begun = 0, ended = 0;
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (lines[i] == "Chords:" || lines[i] == "Notes:") break;
        if (!is_string_line(lines[i], 0)) continue;
        const std::size_t width = lines[i].size();
        if (width > 3 * std::size_t(tab_line_count)) return "a tab line wider than the line count";
        for (int s = 1; s < 6; s++)
            if (i + s >= lines.size() || lines[i + s].size() != width ||
                !is_string_line(lines[i + s], s))
                return "string line " + std::to_string(s) + " of a block is not of its shape";
        if (lines[i].compare(0, 3, begin_track_vect[0]) == 0 &&
            lines[i + 1].compare(0, 3, begin_track_vect[1]) == 0)
            begun++;
        if (lines[i + 1].compare(width - 3, 3, end_track_vect[1]) == 0) ended++;
        std::size_t next = i + 6;
        const int extra = (show_channel ? 1 : 0) + (show_special ? 1 : 0);
        for (int e = 0; e < extra; e++, next++)
            if (next >= lines.size() || lines[next].size() != width)
                return "a channel or special line of another width";
        if (show_chord) {
            if (next >= lines.size() || lines[next].size() != width)
                return "a chord row of another width";
            next++;
            if (next < lines.size() && !lines[next].empty()) {
                if (lines[next].size() != width) return "a second chord row of another width";
                next++;
            }
        }
        if (next >= lines.size() || !lines[next].empty()) return "no empty line after a block";
        i = next;
    }
    if (begun != ended)
        return "tracks begun " + std::to_string(begun) + ", ended " + std::to_string(ended);
    return "";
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

    if (first.status == 1 && first.errors == 0)
        if (std::string broken = check_blocks(first.report); !broken.empty())
            return failed(broken.c_str(), data, size);

    // Another file in between, as a user opens one song after another: the
    // run after it must not see any of its bytes or state either.
    if (!write_other_song()) return "cannot write the other MIDI file";
    run_conversion(data, size, kOther, false, false);
    ConvertResult again = run_conversion(data, size, kMidi, false, true);
    if (again.status != first.status || again.errors != first.errors ||
        again.first_error != first.first_error)
        return failed("a second run ended differently", data, size);
    if (again.report != first.report) {
        std::size_t at = 0;
        while (at < first.report.size() && at < again.report.size() &&
               first.report[at] == again.report[at])
            at++;
        return failed(
            ("a second run wrote a different report from byte " + std::to_string(at)).c_str(), data,
            size);
    }
    return "";
}
